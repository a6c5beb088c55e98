#!/usr/bin/env bash
# The quick start: scripts/run brings up MariaDB, Redis, the Kingdee stand-in and the service
# with the demo data on port 8080, where the README's walk-through of a protected call works as
# written; a second run reuses the data. Server data goes to a
# throw-away folder.
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dir="$(mktemp -d /tmp/hr-quickstart-XXXXXX)"
run_pid=""
cleanup() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null && wait "$run_pid" 2>/dev/null
  "$top/scripts/services" stop "$dir/services" >/dev/null 2>&1
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "quickstart: $*"
  echo "--- run log:"
  cat "$dir"/run*.log 2>/dev/null | tail -40
  exit 1
}

start_run() {
  HR_RUN_DIR="$dir/services" "$top/scripts/run" >"$dir/run$1.log" 2>&1 &
  run_pid=$!
  for _ in $(seq 600); do
    curl -fsS http://127.0.0.1:8080/ >/dev/null 2>&1 && return 0
    kill -0 "$run_pid" 2>/dev/null || fail "scripts/run ended early"
    sleep 0.2
  done
  fail "the service did not answer on :8080"
}
stop_run() {
  kill "$run_pid" && wait "$run_pid" 2>/dev/null
  run_pid=""
}
post() { curl -fsS -X POST -H 'Content-Type: application/json' -d "$2" "http://127.0.0.1:8080$1"; }

start_run 1
[ "$(curl -fsS http://127.0.0.1:8080/)" = '"通讯成功！"' ] || fail "health answer"
post /org/govclasslist '{}' | grep -q '"name":"集团"' || fail "demo data not loaded"
curl -fsS -X POST http://127.0.0.1:8080/empower/gaintoken -H 'Content-Type: application/json' \
  -H 'Origin: http://demo' -H 'User-Agent: demo' -d '{"username":"demo","password":"demo123"}' |
  grep -q '"code":0' || fail "the demo client gets no token"
post /org/addgovclass '{"name":"quickstart-marker","level":5}' | grep -q '"code":0' ||
  fail "could not write"
# The on-demand position synchronisation against the demo Kingdee lists: one new position.
[ "$(post /dockjindie/dockkingdeeapi '{}')" = '{"code":0,"msg":"成功","data":{}}' ] ||
  fail "on-demand synchronisation"
post /org/positionlist '{}' | grep -q '"name":"测试工程师"' || fail "no position from Kingdee"
# The demo client's password is public: the quick start serves this machine only.
listening="$(ss -Hltn 'sport = :8080' | awk '{ print $4 }' | sort -u)"
[ "$listening" = "127.0.0.1:8080" ] || fail "listening on: $listening"
# The README's walk-through of a protected call, run as written from the checkout.
walk="$(awk '/^## Calling a protected route/ { f = 1 } f && /^```sh/ { c = 1; next }
             c && /^```/ { exit } c' "$top/README.md")"
[ -n "$walk" ] || fail "the README's walk-through was not found"
walk_through() {
  walked="$(cd "$top" && bash -c "set -euo pipefail; $walk" 2>&1)"
  grep -q '"code":0,"msg":"成功","data":{"index":"人员档案API"}' <<<"$walked" ||
    fail "the README's walk-through ($1): $walked"
}
walk_through "first time"
stop_run

start_run 2
grep -q "seeding" "$dir/run2.log" && fail "second run seeded again"
post /org/govclasslist '{"name":"quickstart-marker"}' | grep -q '"total":1' ||
  fail "second run lost the data"
# Run again, the walk-through finds its client taken, says so, and still gets through.
walk_through "second time"
grep -q '客户端名称已被占用：erp' <<<"$walked" || fail "a taken name went unsaid: $walked"
stop_run
echo "quickstart: ok"
