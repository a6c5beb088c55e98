#!/usr/bin/env bash
# GET / of hr-service against nginx serving the same body as a static file, with the same wrk
# settings in one run. The service runs with its request logger on, standard output to a file.
# METRICS=both runs one instance with the metrics and one without (appsetup.metrics) side by
# side and measures them and nginx in turn, ROUNDS times, the order reversed every other round
# so that drift in the machine's load falls on each alike; it prints every round and the
# medians: metrics on against off, and each against nginx.
# Usage: bench/http.sh [BUILD_DIR]   (env: DURATION=10s CONNECTIONS=64 THREADS=1 ROUNDS=1
#   METRICS=true|off|both)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
duration="${DURATION:-10s}"
connections="${CONNECTIONS:-64}"
threads="${THREADS:-1}"
rounds="${ROUNDS:-1}"
mode="${METRICS:-true}"
mysql_port="${HR_MYSQL_PORT:-3393}"
http_port=18081
off_port=18083
nginx_port=18082
dir="$(mktemp -d /tmp/hrbench-http.XXXXXX)"
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
cleanup() {
  [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null
  bench_cleanup
}
trap cleanup EXIT
bench_servers_start
if [ "$mode" = both ]; then
  METRICS=true service_name=on bench_service_start
  METRICS=off service_name=off http_port=$off_port bench_service_start
  instances=(on off)
else
  bench_service_start
  instances=(hr-service)
fi
declare -A port=([on]=$http_port [off]=$off_port [hr-service]=$http_port [nginx]=$nginx_port)

# nginx, one worker, the same body as a static file.
mkdir -p "$dir/www" "$dir/nginx-tmp"
printf '"通讯成功！"' >"$dir/www/index.json"
# As root, nginx's worker would drop to an account that cannot read the private folder.
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$dir/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon on;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log $dir/nginx-access.log;
  client_body_temp_path $dir/nginx-tmp;
  proxy_temp_path $dir/nginx-tmp;
  fastcgi_temp_path $dir/nginx-tmp;
  uwsgi_temp_path $dir/nginx-tmp;
  scgi_temp_path $dir/nginx-tmp;
  default_type application/json;
  server {
    listen 127.0.0.1:$nginx_port;
    root $dir/www;
    location = / { try_files /index.json =404; }
  }
}
CONF
nginx -c "$dir/nginx.conf" -p "$dir"

curl -fsS "http://127.0.0.1:$nginx_port/" >/dev/null

run() { wrk -t"$threads" -c"$connections" -d"$duration" --latency "$1"; }
rps() { awk '/Requests\/sec/ {print $2}' <<<"$1"; }
p99() { awk '$1 == "99%" {print $2}' <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
declare -A rates=()  # each instance's req/s, one per round
rps_of() { awk -v n="$2" '{print $n}' <<<"${rates[$1]}"; }
med() { tr ' ' '\n' <<<"${rates[$1]}" | grep . | median; }
echo "GET / — wrk -t$threads -c$connections -d$duration, $rounds round(s), metrics: $mode"
order=("${instances[@]}" nginx)
for round in $(seq "$rounds"); do
  line="  round $round:"
  for who in "${order[@]}"; do
    out="$(run "http://127.0.0.1:${port[$who]}/")"
    rates[$who]+="$(rps "$out") "
    line+=" $who $(rps "$out") req/s (p99 $(p99 "$out")),"
  done
  [ "$mode" = both ] && line+=" on/off $(ratio "$(rps_of on "$round")" "$(rps_of off "$round")")"
  echo "${line%,}"
  # Reversed every other round.
  for ((i = 0, j = ${#order[@]} - 1; i < j; i++, j--)); do
    t="${order[i]}" order[i]="${order[j]}" order[j]="$t"
  done
done
nginx_rate="$(med nginx)"
if [ "$mode" = both ]; then
  on_off=""
  for round in $(seq "$rounds"); do on_off+="$(ratio "$(rps_of on "$round")" "$(rps_of off "$round")") "; done
  echo "  medians: metrics on $(med on), off $(med off), nginx $nginx_rate req/s"
  echo "  metrics on/off: $(ratio "$(med on)" "$(med off)") (rounds: ${on_off% })"
  echo "  on/nginx: $(ratio "$(med on)" "$nginx_rate"), off/nginx: $(ratio "$(med off)" "$nginx_rate")"
  report_row "GET / ($connections conns, metrics on)" "$(med on)" "nginx, same body as a file" "$nginx_rate" -
  report_row "GET / ($connections conns, metrics off)" "$(med off)" "nginx, same body as a file" "$nginx_rate" -
else
  echo "  medians: hr-service $(med hr-service), nginx $nginx_rate req/s"
  echo "  throughput ratio hr-service/nginx: $(ratio "$(med hr-service)" "$nginx_rate")"
  report_row "GET / ($connections conns)" "$(med hr-service)" "nginx, same body as a file" "$nginx_rate" -
fi
