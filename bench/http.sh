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
svc_port=18081
nginx_port=18082
dir="$(mktemp -d /tmp/hrbench-http.XXXXXX)"
cleanup() {
  [ -n "${svc_pid:-}" ] && kill "$svc_pid" 2>/dev/null
  [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null
  "$src/scripts/services" stop "$dir/services" >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT

cmake --build "$build" --target hr-service >/dev/null
HR_MYSQL_PORT="$mysql_port" HR_REDIS_PORT="$((mysql_port + 1))" \
  "$src/scripts/services" start "$dir/services" >/dev/null

# The service, with configuration pointing at the private servers.
mkdir -p "$dir/svc/config/configApp" "$dir/svc/config/configDatabase" \
  "$dir/svc/config/configNosql" "$dir/svc/logs"
sed "s/port: 8080/port: $svc_port/" "$src/config/configApp/appConfig.yaml" \
  >"$dir/svc/config/configApp/appConfig.yaml"
sed "s/port: 3307/port: $mysql_port/" "$src/config/configDatabase/database.yaml" \
  >"$dir/svc/config/configDatabase/database.yaml"
sed "s/port: 6380/port: $((mysql_port + 1))/" "$src/config/configNosql/redis.yaml" \
  >"$dir/svc/config/configNosql/redis.yaml"
(cd "$dir/svc" && exec "$build/hr-service" >"$dir/svc/out.log" 2>&1) &
svc_pid=$!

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

for _ in $(seq 100); do
  curl -fsS "http://127.0.0.1:$svc_port/" >/dev/null 2>&1 && break
  sleep 0.1
done
curl -fsS "http://127.0.0.1:$nginx_port/" >/dev/null

run() { wrk -t"$threads" -c"$connections" -d"$duration" --latency "$1"; }
ours="$(run "http://127.0.0.1:$svc_port/")"
theirs="$(run "http://127.0.0.1:$nginx_port/")"
rps() { awk '/Requests\/sec/ {print $2}' <<<"$1"; }
p99() { awk '$1 == "99%" {print $2}' <<<"$1"; }
echo "GET / — wrk -t$threads -c$connections -d$duration"
echo "  hr-service: $(rps "$ours") req/s, p99 $(p99 "$ours")"
echo "  nginx:      $(rps "$theirs") req/s, p99 $(p99 "$theirs")"
awk -v a="$(rps "$ours")" -v b="$(rps "$theirs")" 'BEGIN { printf "  throughput ratio hr-service/nginx: %.2f\n", a / b }'
