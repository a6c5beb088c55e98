#!/usr/bin/env bash
# What one instance sustains on a single MariaDB + Redis and on the high-availability stack
# (three Galera nodes behind HAProxy, Redis watched by Sentinels; scripts/ha): the write mix of
# organization-class creates with fresh names (each holds its name's turn in Redis, checks the
# name, inserts, reads back), edits of one class and reads of it by key, each with wrk at the
# same concurrency; the classes stored are counted against the creates sent. Prints one table;
# everything is torn down.
# Usage: bench/cluster.sh [BUILD_DIR]   (env: DURATION=10s CONCURRENCY=16
#                                         HR_BENCH_PORT=3421: single MariaDB; +1 Redis; +2 service)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
duration="${DURATION:-10s}"
concurrency="${CONCURRENCY:-16}"
mysql_port="${HR_BENCH_PORT:-3421}"
http_port="$((mysql_port + 2))"
dir="$(mktemp -d /tmp/hrbench-cluster.XXXXXX)"
ha_dir="$dir/ha"
chmod 755 "$dir"  # the cluster nodes run as the database account
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
cleanup() {
  bench_cleanup_service
  "$src/scripts/ha" stop "$ha_dir" >/dev/null 2>&1 || true
  bench_cleanup
}
bench_cleanup_service() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    service_pid=""
  fi
}
trap cleanup EXIT

# A create with a name no other request of the run has: thread number and a counter.
cat >"$dir/create.lua" <<'EOF'
local counter, thread_id = 0, 0
local threads = 0
function setup(thread)
  thread:set("id", threads)
  threads = threads + 1
end
function init(args)
  thread_id = id
end
function request()
  counter = counter + 1
  local body = string.format('{"name":"bench-%d-%d-%d"}', os.time(), thread_id, counter)
  return wrk.format("POST", nil, {["Content-Type"] = "application/json"}, body)
end
EOF

measure() {  # measure LABEL SQL_PORT: creates, edits and reads of the running service, one line each
  local label="$1" base="http://127.0.0.1:$http_port" edit_body answer id
  answer="$(curl -fs -XPOST -H 'Content-Type: application/json' -d '{"name":"bench-edit"}' \
    "$base/org/addgovclass")"
  id="$(sed -n 's/.*"id":\([0-9]*\).*/\1/p' <<<"$answer")"
  [ -n "$id" ] || { echo "create failed on $label: $answer" >&2; return 1; }
  edit_body="{\"id\":$id,\"name\":\"bench-edit\"}"
  wrk -t2 -c"$concurrency" -d"$duration" --latency -s "$dir/create.lua" "$base/org/addgovclass" \
    >"$dir/$label-create.txt"
  wrk -t2 -c"$concurrency" -d"$duration" -s "$(post_script "$edit_body")" \
    "$base/org/eitegovclasscont" >"$dir/$label-edit.txt"
  wrk -t2 -c"$concurrency" -d"$duration" -s "$(post_script "{\"id\":$id}")" \
    "$base/org/getgovclasscont" >"$dir/$label-read.txt"
  local p50 p99 sent stored
  sent="$(awk '/requests in/ {print $1}' "$dir/$label-create.txt")"
  stored="$(mariadb --no-defaults -h127.0.0.1 -P"$2" -uhrservice -phrservice hrdb -N -e \
    "SELECT COUNT(*) FROM administrative_organization_type WHERE name LIKE 'bench-%-%-%'")"
  p50="$(awk '$1 == "50%" {print $2}' "$dir/$label-create.txt")"
  p99="$(awk '$1 == "99%" {print $2}' "$dir/$label-create.txt")"
  printf '%s\t%s\t%s\t%s\t%s / %s\t%s of %s\n' "$label" "$(rps <"$dir/$label-create.txt")" \
    "$(rps <"$dir/$label-edit.txt")" "$(rps <"$dir/$label-read.txt")" "$p50" "$p99" \
    "$stored" "$sent" >>"$dir/table.tsv"
}

echo "cluster: single MariaDB + Redis" >&2
bench_servers_start
bench_service_start bench-appkey 16 64
measure single "$mysql_port"
bench_cleanup_service
"$src/scripts/services" stop "$dir/services" >/dev/null

echo "cluster: three Galera nodes behind HAProxy, Redis with Sentinels (scripts/ha)" >&2
HR_SERVICE_BIN="$build/hr-service" "$src/scripts/ha" start "$ha_dir" >"$dir/ha.log" 2>&1 ||
  { tail -20 "$dir/ha.log" >&2; exit 1; }
eval "$("$src/scripts/ha" env "$ha_dir")"
for entry in MASTER WECHAT HRDATABASE HRDATABASEJIN; do
  export "HR_DATABASE_${entry}_PORT=$HR_HA_MYSQL_PORT"
done
for entry in MASTER MASTER1 MASTER2 MASTER3 MASTER4 MASTER5; do
  export "HR_REDIS_${entry}_SENTINELS=$HR_HA_SENTINELS" "HR_REDIS_${entry}_MASTERNAME=$HR_HA_MASTER_NAME"
done
bench_service_start bench-appkey 16 64
measure galera "$HR_HA_MYSQL_PORT"

printf '\n| stack | creates/s | edits/s | reads by key/s | create latency p50 / p99 | classes stored of creates sent |\n|---|---:|---:|---:|---|---|\n'
awk -F'\t' '{printf "| %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6}' "$dir/table.tsv"
