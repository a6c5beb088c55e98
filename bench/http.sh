#!/usr/bin/env bash
# GET / of hr-service against nginx serving the same body as a static file, with the same wrk
# settings in one run. The service runs with its request logger on, standard output to a file.
# Usage: bench/http.sh [BUILD_DIR]   (env: DURATION=10s CONNECTIONS=64 THREADS=1)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$src/build}"
duration="${DURATION:-10s}"
connections="${CONNECTIONS:-64}"
threads="${THREADS:-1}"
mysql_port="${HR_MYSQL_PORT:-3393}"
http_port=18081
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
bench_service_start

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
ours="$(run "http://127.0.0.1:$http_port/")"
theirs="$(run "http://127.0.0.1:$nginx_port/")"
rps() { awk '/Requests\/sec/ {print $2}' <<<"$1"; }
p99() { awk '$1 == "99%" {print $2}' <<<"$1"; }
echo "GET / — wrk -t$threads -c$connections -d$duration"
echo "  hr-service: $(rps "$ours") req/s, p99 $(p99 "$ours")"
echo "  nginx:      $(rps "$theirs") req/s, p99 $(p99 "$theirs")"
awk -v a="$(rps "$ours")" -v b="$(rps "$theirs")" 'BEGIN { printf "  throughput ratio hr-service/nginx: %.2f\n", a / b }'
report_row "GET / ($connections conns)" "$(rps "$ours")" "nginx, same body as a file" "$(rps "$theirs")" -
