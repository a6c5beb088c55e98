#!/usr/bin/env bash
# Cost of the token check: throughput of GET /staff with a valid token (Redis read, client row
# read, eleven keyed digests) against GET /org (public entry, no check), same wrk settings, on
# throw-away MariaDB and Redis servers and a service in a temporary folder.
# Usage: bench/token.sh [BUILD_DIR]
#   env: THREADS=1 CONNECTIONS=32 DURATION=5s HR_BENCH_PORT=3397 (MariaDB; Redis +1, HTTP +2)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
threads="${THREADS:-1}"
connections="${CONNECTIONS:-32}"
duration="${DURATION:-5s}"
mysql_port="${HR_BENCH_PORT:-3397}"
redis_port="$((mysql_port + 1))"
http_port="$((mysql_port + 2))"
appkey="bench-appkey"
dir="$(mktemp -d /tmp/hrbench-token.XXXXXX)"
service_pid=""
cleanup() {
  set +e
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null
    wait "$service_pid" 2>/dev/null
  fi
  "$src/scripts/services" stop "$dir/services" >/dev/null 2>&1
  rm -rf "$dir"
}
trap cleanup EXIT

cmake --build "$build" --target hr-service >"$dir/build.log" 2>&1 || { cat "$dir/build.log" >&2; exit 1; }
HR_MYSQL_PORT="$mysql_port" HR_REDIS_PORT="$redis_port" \
  "$src/scripts/services" start "$dir/services" >/dev/null

# The keyed digest: H(H(H(text) + H(key)) + key), H = MD5 in lower-case hex.
h() { printf '%s' "$1" | md5sum | cut -c1-32; }
keyed() { h "$(h "$(h "$1")$(h "$appkey")")$appkey"; }

mkdir -p "$dir/work/config/configApp" "$dir/work/config/configDatabase" \
  "$dir/work/config/configNosql" "$dir/work/logs"
sed -e "s/^  port: 8080$/  port: $http_port/" -e "s/^  appkey: .*/  appkey: $appkey/" \
  "$src/config/configApp/appConfig.yaml" >"$dir/work/config/configApp/appConfig.yaml"
# Every wrk connection may hold a database connection at once: a pool that keeps fewer idle
# ones closes and reopens connections (and re-prepares statements) on every burst.
pool="$((connections > 64 ? connections : 64))"
sed -e "s/^  port: 3307$/  port: $mysql_port/" -e "s/^  max_idle_conns: .*/  max_idle_conns: $connections/" \
  -e "s/^  max_open_conns: .*/  max_open_conns: $pool/" "$src/config/configDatabase/database.yaml" \
  >"$dir/work/config/configDatabase/database.yaml"
sed "s/^  port: 6380$/  port: $redis_port/" "$src/config/configNosql/redis.yaml" \
  >"$dir/work/config/configNosql/redis.yaml"

password="bench-password"
mariadb --no-defaults -h127.0.0.1 -P"$mysql_port" -uhrservice -phrservice hrdb -e \
  "TRUNCATE empoweruser; INSERT INTO empoweruser (userkey, password, name)
   VALUES ('bench-client', '$(keyed "$password")', 'bench')"

(cd "$dir/work" && exec "$build/hr-service" >"$dir/service.log" 2>&1) &
service_pid=$!
ready=""
for _ in $(seq 100); do
  curl -fs "http://127.0.0.1:$http_port/" >/dev/null 2>&1 && { ready=1; break; }
  sleep 0.1
done
[ -n "$ready" ] || { echo "service did not start:" >&2; cat "$dir/service.log" >&2; exit 1; }

ct="application/json"
origin="http://bench.example"
ua="wrk-bench"
answer="$(curl -fs -X POST "http://127.0.0.1:$http_port/empower/gaintoken" \
  -H "Content-Type: $ct" -H "Origin: $origin" -H "User-Agent: $ua" \
  -d "{\"username\":\"bench-client\",\"password\":\"$password\"}")"
token="$(sed -n 's/.*"token":"\([0-9a-f]*\)".*/\1/p' <<<"$answer")"
number="$(sed -n 's/.*"number":"\([0-9]*\)".*/\1/p' <<<"$answer")"
[ -n "$token" ] && [ -n "$number" ] || { echo "token request failed: $answer" >&2; exit 1; }
staff_headers=(-H "Content-Type: $ct" -H "Origin: $origin" -H "User-Agent: $ua"
  -H "token: $token" -H "number: $(keyed "$number")")
check="$(curl -fs "${staff_headers[@]}" "http://127.0.0.1:$http_port/staff")"
[[ "$check" == *'"code":0'* ]] || { echo "token check failed: $check" >&2; exit 1; }

rate() {
  wrk -t"$threads" -c"$connections" -d"$duration" "$@" | awk '/Requests\/sec/ {print $2}'
}
org="$(rate "http://127.0.0.1:$http_port/org")"
staff="$(rate "${staff_headers[@]}" "http://127.0.0.1:$http_port/staff")"
awk -v s="$staff" -v o="$org" -v t="$threads" -v c="$connections" -v d="$duration" 'BEGIN {
  printf "wrk -t%d -c%d -d%s\n", t, c, d
  printf "  GET /org   (public):          %10.0f req/s\n", o
  printf "  GET /staff (token checked):   %10.0f req/s\n", s
  printf "  ratio staff/org: %.2f\n", s / o
}'
