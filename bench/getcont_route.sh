#!/usr/bin/env bash
# POST /org/getgovcont (one organization by primary key) through the service with wrk, against
# the SELECT it issues run by mariadb-slap over TCP (text protocol), at each concurrency, rounds
# alternating the two; plus context switches per request on the whole machine (perf stat -a)
# during each run. Throw-away MariaDB, Redis and service, all torn down.
# Usage: bench/getcont_route.sh [BUILD_DIR]
#   env: CONCURRENCIES="8 32" ROUNDS=3 DURATION=8s QUERIES=150000 THREADS=1
#        HR_BENCH_PORT=3405 (MariaDB; +1 Redis; +2 the service)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
concurrencies="${CONCURRENCIES:-8 32}"
rounds="${ROUNDS:-3}"
duration="${DURATION:-8s}"
queries="${QUERIES:-150000}"
threads="${THREADS:-1}"
mysql_port="${HR_BENCH_PORT:-3405}"
http_port="$((mysql_port + 2))"
dir="$(mktemp -d /tmp/hrbench-getcont.XXXXXX)"
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
trap bench_cleanup EXIT
command -v perf >/dev/null || { echo "perf is missing (Debian: linux-perf)" >&2; exit 1; }
perf stat -a -e context-switches -x, -o /dev/null -- true ||
  { echo "perf cannot count context switches here" >&2; exit 1; }
bench_servers_start

bench_sql -e "INSERT INTO administrative_organization (id, number, name, superior_sun)
  VALUES (1, 'B1', 'bench', '')"
largest=0
for c in $concurrencies; do [ "$c" -gt "$largest" ] && largest="$c"; done
# An idle connection per wrk connection, as bench/token.sh does.
bench_service_start bench-appkey "$largest" "$((largest > 64 ? largest : 64))"

body='{"id":1}'
answer="$(curl -s -XPOST --data "$body" "http://127.0.0.1:$http_port/org/getgovcont")"
[[ "$answer" == *'"code":0'*'"name":"bench"'* ]] || { echo "unexpected answer: $answer" >&2; exit 1; }
printf 'wrk.method = "POST"\nwrk.body = [[%s]]\nwrk.headers["Content-Type"] = "application/json"\n' \
  "$body" >"$dir/post.lua"
# The statement GetCont sends for this request, values inlined (mariadb-slap has no prepared mode).
sql="SELECT * FROM administrative_organization WHERE (id = 1) ORDER BY id LIMIT 1"

switches() { awk -F, '$3 == "context-switches" {print $1}' "$1"; }
results="$dir/results.txt"
for round in $(seq "$rounds"); do
  for c in $concurrencies; do
    perf stat -a -e context-switches -x, -o "$dir/perf.txt" -- \
      wrk -t"$threads" -c"$c" -d"$duration" -s "$dir/post.lua" \
      "http://127.0.0.1:$http_port/org/getgovcont" >"$dir/wrk.txt"
    rps="$(awk '/^Requests\/sec:/ {print $2}' "$dir/wrk.txt")"
    requests="$(awk '/requests in/ {print $1}' "$dir/wrk.txt")"
    errors="$(awk '/Non-2xx|Socket errors/' "$dir/wrk.txt")"
    [ -z "$errors" ] || { echo "wrk reported errors: $errors" >&2; exit 1; }
    service_cs="$(switches "$dir/perf.txt")"

    perf stat -a -e context-switches -x, -o "$dir/perf.txt" -- \
      mariadb-slap --no-defaults -h127.0.0.1 -P"$mysql_port" -uhrservice -phrservice \
      --create-schema=hrdb --query="$sql" --concurrency="$c" --number-of-queries="$queries" \
      --iterations=1 >"$dir/slap.txt"
    slap_s="$(awk '/Average number of seconds to run all queries/ {print $(NF-1)}' "$dir/slap.txt")"
    slap_cs="$(switches "$dir/perf.txt")"
    awk -v r="$round" -v c="$c" -v rps="$rps" -v n="$requests" -v cs="$service_cs" \
      -v s="$slap_s" -v q="$queries" -v scs="$slap_cs" 'BEGIN {
      printf "%d %d %.0f %.0f %.2f %.2f %.2f\n", r, c, rps, q / s, rps / (q / s), cs / n, scs / q
    }' >>"$results"
    tail -n1 "$results" | awk '{
      printf "round %d, concurrency %2d: service %6.0f req/s, slap %6.0f q/s, ratio %.2f, switches/request %.2f (slap %.2f/query)\n",
        $1, $2, $3, $4, $5, $6, $7 }'
  done
done

echo "POST /org/getgovcont vs mariadb-slap, wrk -t$threads -d$duration, $rounds rounds (medians)"
for c in $concurrencies; do
  col() { awk -v c="$c" -v k="$1" '$2 == c {print $k}' "$results" | median; }
  printf "  concurrency %2d: service %6.0f req/s, slap %6.0f q/s, ratio %.2f, switches/request %.2f (slap %.2f/query)\n" \
    "$c" "$(col 3)" "$(col 4)" "$(col 5)" "$(col 6)" "$(col 7)"
  report_row "POST /org/getgovcont, by key ($c conns; $(col 6) switches/request)" "$(col 3)" \
    "mariadb-slap, same SELECT" "$(col 4)" "$([ "$c" = 32 ] && echo 0.5 || echo -)"
done
