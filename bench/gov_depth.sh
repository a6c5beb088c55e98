#!/usr/bin/env bash
# POST /org/govthree over a chain of organizations (each under the one before) next to a
# balanced tree of the same size (eight children under each), at a few sizes: time per request
# (median of a timed curl loop, one request at a time) and the service's resident memory
# (VmHWM, the high-water mark, and VmRSS after the requests). Both shapes should cost the same
# and grow linearly with the size. The service is restarted for each shape and size, so that
# VmHWM is that run's own; rounds alternate the shapes.
# Usage: bench/gov_depth.sh [BUILD_DIR]   (env: SIZES="12500 25000 50000" ROUNDS=3 REQUESTS=5
#                                          HR_BENCH_PORT=3421: MariaDB; +1 Redis; +2 the service)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
sizes="${SIZES:-12500 25000 50000}"
rounds="${ROUNDS:-3}"
requests="${REQUESTS:-5}"
mysql_port="${HR_BENCH_PORT:-3421}"
http_port="$((mysql_port + 2))"
dir="$(mktemp -d /tmp/hrbench-depth.XXXXXX)"
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
trap bench_cleanup EXIT
bench_servers_start
sql() { bench_sql "$@"; }
sql -e "INSERT INTO administrative_organization_type (id, name, level) VALUES (3, '部门', 3);"

# seed SHAPE N: the organizations 1 .. N as a chain or as a tree with eight children a node.
seed() {
  local superior
  case "$1" in
    chain) superior="seq - 1" ;;
    balanced) superior="IF(seq = 1, 0, (seq + 6) DIV 8)" ;;
  esac
  sql -e "TRUNCATE TABLE administrative_organization;
INSERT INTO administrative_organization
  (id, number, name, superior, organization_type, abbreviation, time, state, superior_sun)
SELECT seq, CONCAT('ORG', seq), CONCAT('组织', seq), $superior, 3, CONCAT('简', seq),
       1700000000, 1, ''
FROM seq_1_to_$2;"
}

service_stop() {
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
}

kib() { awk -v k="$1:" '$1 == k {print $2}' "/proc/$service_pid/status"; }

# One run: prints "shape size ms bytes hwm_kib rss_kib".
run() {
  local shape="$1" n="$2" answer ms
  seed "$shape" "$n"
  bench_service_start bench-appkey
  answer="$(curl -s -XPOST --data '{}' "http://127.0.0.1:$http_port/org/govthree")"
  grep -q '^{"code":0,"msg":"成功","data":\[{"id":1,' <<<"$answer" ||
    { echo "unexpected govthree answer: ${answer:0:300}" >&2; exit 1; }
  ms="$(for _ in $(seq "$requests"); do
    curl -s -o /dev/null -w '%{time_total}\n' -XPOST --data '{}' \
      "http://127.0.0.1:$http_port/org/govthree"
  done | median | awk '{printf "%.1f", $1 * 1000}')"
  kill -0 "$service_pid" || { echo "the service ended during $shape $n" >&2; exit 1; }
  echo "$shape $n $ms $(printf %s "$answer" | wc -c) $(kib VmHWM) $(kib VmRSS)"
  service_stop
}

for _ in $(seq "$rounds"); do
  for n in $sizes; do
    for shape in chain balanced; do run "$shape" "$n"; done
  done
done >"$dir/runs.txt"

echo "POST /org/govthree, whole tree, one request at a time; median of $rounds rounds of $requests"
printf '%-9s %7s %11s %12s %11s %11s\n' shape orgs "ms/request" "answer bytes" "VmHWM MiB" "VmRSS MiB"
for n in $sizes; do
  for shape in chain balanced; do
    rows="$(awk -v s="$shape" -v n="$n" '$1 == s && $2 == n' "$dir/runs.txt")"
    printf '%-9s %7d %11.1f %12d %11.1f %11.1f\n' "$shape" "$n" \
      "$(awk '{print $3}' <<<"$rows" | median)" "$(awk 'NR == 1 {print $4}' <<<"$rows")" \
      "$(awk '{print $5 / 1024}' <<<"$rows" | median)" "$(awk '{print $6 / 1024}' <<<"$rows" | median)"
  done
done
