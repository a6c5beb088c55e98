#!/usr/bin/env bash
# Cost of the token check: throughput of GET /staff with a valid token (Redis read, client row
# read, keyed digests) against a public read by key (POST /org/getgovclasscont, one row), same
# wrk settings and pool, rounds alternated and medians compared, on throw-away MariaDB and Redis
# servers and a service in a temporary folder.
# Usage: bench/token.sh [BUILD_DIR]
#   env: THREADS=1 CONNECTIONS=32 DURATION=5s ROUNDS=3 HR_BENCH_PORT=3397 (MariaDB; Redis +1,
#        HTTP +2)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
threads="${THREADS:-1}"
connections="${CONNECTIONS:-32}"
duration="${DURATION:-5s}"
rounds="${ROUNDS:-3}"
mysql_port="${HR_BENCH_PORT:-3397}"
http_port="$((mysql_port + 2))"
appkey="bench-appkey"
dir="$(mktemp -d /tmp/hrbench-token.XXXXXX)"
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
trap bench_cleanup EXIT
bench_servers_start


password="bench-password"
bench_sql -e "TRUNCATE empoweruser; INSERT INTO empoweruser (userkey, password, name)
   VALUES ('bench-client', '$(keyed "$password")', 'bench');
   INSERT INTO administrative_organization_type (id, name, level) VALUES (1, 'bench', 1)"

# Every wrk connection may hold a database connection at once: a pool that keeps fewer idle
# ones closes and reopens connections (and re-prepares statements) on every burst.
bench_service_start "$appkey" "$connections" "$((connections > 64 ? connections : 64))"

bench_token bench-client "$password"
staff_headers=("${token_headers[@]}")
check="$(curl -fs "${staff_headers[@]}" "http://127.0.0.1:$http_port/staff")"
[[ "$check" == *'"code":0'* ]] || { echo "token check failed: $check" >&2; exit 1; }

rate() {
  wrk -t"$threads" -c"$connections" -d"$duration" "$@" | awk '/Requests\/sec/ {print $2}'
}
read_script="$(post_script '{"id":1}')"
read_answer="$(curl -fs -XPOST -d '{"id":1}' "http://127.0.0.1:$http_port/org/getgovclasscont")"
[[ "$read_answer" == *'"code":0'* ]] || { echo "read failed: $read_answer" >&2; exit 1; }
reads=()
staffs=()
for _ in $(seq "$rounds"); do
  reads+=("$(rate -s "$read_script" "http://127.0.0.1:$http_port/org/getgovclasscont")")
  staffs+=("$(rate "${staff_headers[@]}" "http://127.0.0.1:$http_port/staff")")
done
read="$(printf '%s\n' "${reads[@]}" | median)"
staff="$(printf '%s\n' "${staffs[@]}" | median)"
awk -v s="$staff" -v o="$read" -v t="$threads" -v c="$connections" -v d="$duration" \
  -v r="$rounds" -v all_r="${reads[*]}" -v all_s="${staffs[*]}" 'BEGIN {
  printf "wrk -t%d -c%d -d%s, %d alternating rounds, medians\n", t, c, d, r
  printf "  POST /org/getgovclasscont (public read by key): %10.0f req/s  [%s]\n", o, all_r
  printf "  GET /staff (token checked):                    %10.0f req/s  [%s]\n", s, all_s
  printf "  ratio staff/read: %.2f\n", s / o
}'
report_row "GET /staff, token check ($connections conns)" "$staff" "POST /org/getgovclasscont, public read by key" "$read" 0.8
