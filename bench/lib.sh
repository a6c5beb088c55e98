# Set-up shared by the benchmark scripts: throw-away MariaDB and Redis, the service in a
# temporary folder configured from config/ with its ports changed, and the teardown of all.
# Source it after setting src, build, dir, mysql_port (Redis takes mysql_port + 1) and
# http_port (and kingdee_url for the Kingdee endpoint, if not the sample one); then call
# bench_servers_start, seed, and bench_service_start. BUILD_DIR may also be a folder holding
# only an hr-service binary (an older build to compare with): it is then run as it is.

service_pid=""
# Every instance started, for the teardown; service_pid is the last one.
service_pids=()

bench_cleanup() {
  set +e
  local pid
  for pid in $service_pid "${service_pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  "$src/scripts/services" stop "$dir/services" >/dev/null 2>&1
  rm -rf "$dir"
}

bench_servers_start() {
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake --build "$build" --target hr-service >"$dir/build.log" 2>&1 ||
      { cat "$dir/build.log" >&2; return 1; }
  fi
  HR_MYSQL_PORT="$mysql_port" HR_REDIS_PORT="$((mysql_port + 1))" \
    "$src/scripts/services" start "$dir/services" >/dev/null
}

bench_sql() { mariadb --no-defaults -h127.0.0.1 -P"$mysql_port" -uhrservice -phrservice hrdb "$@"; }

# bench_service_start [APPKEY [MAX_IDLE_CONNS MAX_OPEN_CONNS]]: starts the service on http_port
# and waits until it answers; env METRICS=off measures without the request counts. A second
# instance needs another http_port and service_name (its folder and log: $dir/$service_name,
# $dir/$service_name.log).
bench_service_start() {
  local name="${service_name:-service}"
  local work="$dir/${service_name:-work}" appkey="${1:-hr-local-appkey}"
  local idle="${2:-10}" open="${3:-64}" metrics="${METRICS:-true}"
  # both: bench/http.sh starts one instance of each; a benchmark of one instance counts.
  [ "$metrics" = both ] && metrics=true
  mkdir -p "$work/config/configApp" "$work/config/configDatabase" "$work/config/configNosql" \
    "$work/logs"
  sed -e "s/^  port: 8080$/  port: $http_port/" -e "s/^  appkey: .*/  appkey: $appkey/" \
    -e "s|^  url: .*|  url: ${kingdee_url:-http://127.0.0.1:8090}|" \
    -e "s/^  metrics: .*/  metrics: $metrics/" \
    "$src/config/configApp/appConfig.yaml" >"$work/config/configApp/appConfig.yaml"
  sed -e "s/^  port: 3307$/  port: $mysql_port/" -e "s/^  max_idle_conns: .*/  max_idle_conns: $idle/" \
    -e "s/^  max_open_conns: .*/  max_open_conns: $open/" \
    "$src/config/configDatabase/database.yaml" >"$work/config/configDatabase/database.yaml"
  sed "s/^  port: 6380$/  port: $((mysql_port + 1))/" "$src/config/configNosql/redis.yaml" \
    >"$work/config/configNosql/redis.yaml"
  (cd "$work" && exec "$build/hr-service" >"$dir/$name.log" 2>&1) &
  service_pid=$!
  service_pids+=("$service_pid")
  for _ in $(seq 200); do
    curl -fs "http://127.0.0.1:$http_port/" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "service did not start:" >&2
  cat "$dir/$name.log" >&2
  return 1
}

# post_script BODY: a wrk script file that POSTs BODY as JSON.
post_script() {
  local f="$dir/post-$RANDOM.lua"
  printf 'wrk.method = "POST"\nwrk.body = [[%s]]\nwrk.headers["Content-Type"] = "application/json"\n' \
    "$1" >"$f"
  echo "$f"
}
# Requests per second from wrk's report on standard input.
rps() { awk '/^Requests\/sec:/ {print $2}'; }

# The keyed digest: H(H(H(text) + H(key)) + key), H = MD5 in lower-case hex; key from $appkey.
h() { printf '%s' "$1" | md5sum | cut -c1-32; }
keyed() { h "$(h "$(h "$1")$(h "$appkey")")$appkey"; }

# bench_token USER PASSWORD: issues a token for the client and sets token_headers, the header
# options (curl and wrk take the same -H form) of a request that passes the token check.
bench_token() {
  local ct="application/json" origin="http://bench.example" ua="wrk-bench" answer token number
  answer="$(curl -fs -X POST "http://127.0.0.1:$http_port/empower/gaintoken" \
    -H "Content-Type: $ct" -H "Origin: $origin" -H "User-Agent: $ua" \
    -d "{\"username\":\"$1\",\"password\":\"$2\"}")"
  token="$(sed -n 's/.*"token":"\([0-9a-f]*\)".*/\1/p' <<<"$answer")"
  number="$(sed -n 's/.*"number":"\([0-9]*\)".*/\1/p' <<<"$answer")"
  [ -n "$token" ] && [ -n "$number" ] || { echo "token request failed: $answer" >&2; return 1; }
  token_headers=(-H "Content-Type: $ct" -H "Origin: $origin" -H "User-Agent: $ua"
    -H "token: $token" -H "number: $(keyed "$number")")
}

# The median of the numbers on standard input (the mean of the middle two for an even count).
median() {
  sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# report_row ROUTE THROUGHPUT FLOOR FLOOR_THROUGHPUT TARGET: one row of the table bench/report.sh
# prints, appended to $HR_BENCH_REPORT when it is set. Throughputs are per second; a row without
# a floor gives "-" for FLOOR_THROUGHPUT and TARGET.
report_row() {
  [ -n "${HR_BENCH_REPORT:-}" ] || return 0
  printf '%s\t%s\t%s\t%s\t%s\n' "$@" >>"$HR_BENCH_REPORT"
}
