#!/usr/bin/env bash
# The API reference page in a real browser: the quick start's setup (private MariaDB and Redis
# with the demo data, the sample configuration, a client registered with `hr-service client
# add`) on free ports, then tests/browser/reference_page.cjs reads the page in headless
# Chromium, finds every route group, gains a token from the page and calls a protected route
# with it. Usage: reference_page_test.sh HR_SERVICE_BINARY NODE_MODULES
# REFERENCE_SCREENSHOT: where to keep the screenshot (default: thrown away with the rest).
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
modules="$(cd "$2" 2>/dev/null && pwd)"
dir="$(mktemp -d /tmp/hr-reference-XXXXXX)"
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  "$top/scripts/services" stop "$dir/services" >/dev/null 2>&1
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "reference_page: $*"
  echo "--- service log:"
  tail -30 "$dir/service.log" 2>/dev/null
  exit 1
}
. "$top/tests/support/free_port.sh"

[ -x /usr/bin/chromium ] || fail "/usr/bin/chromium is missing (scripts/setup installs it)"
[ -d "$modules/playwright-core" ] || fail "playwright-core is not installed in $2"

mysql_port="$(free_port)"
redis_port="$(free_port)"
port="$(free_port)"
while [ "$redis_port" = "$mysql_port" ]; do redis_port="$(free_port)"; done
while [ "$port" = "$mysql_port" ] || [ "$port" = "$redis_port" ]; do port="$(free_port)"; done
export HR_SERVICE_BIN="$bin"
HR_MYSQL_PORT="$mysql_port" HR_REDIS_PORT="$redis_port" \
  "$top/scripts/services" start "$dir/services" >"$dir/services.log" 2>&1 ||
  { cat "$dir/services.log"; fail "servers did not start"; }
"$top/scripts/services" seed "$dir/services" >>"$dir/services.log" 2>&1 ||
  { cat "$dir/services.log"; fail "demo data not loaded"; }

# The sample configuration of the checkout, pointed at these servers and this port.
mkdir -p "$dir/work/logs"
cp -r "$top/config" "$dir/work/"
export HR_APPSETUP_PORT="$port"
for entry in MASTER WECHAT HRDATABASE HRDATABASEJIN; do export "HR_DATABASE_${entry}_PORT=$mysql_port"; done
for entry in MASTER MASTER1 MASTER2 MASTER3 MASTER4 MASTER5; do export "HR_REDIS_${entry}_PORT=$redis_port"; done

cd "$dir/work" || exit 1
secret="$("$bin" client add docsreader 2>/dev/null)" || fail "client add failed"
"$bin" >"$dir/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 200); do
  curl -fsS "http://127.0.0.1:$port/healthz" >/dev/null 2>&1 && break
  kill -0 "$service_pid" 2>/dev/null || fail "the service ended early"
  sleep 0.1
done

# The route groups, as the reference lists them.
tags="$(awk '/^tags:/ { f = 1; next } f && /^[^ ]/ { exit } f && /^  - name:/ { print $3 }' \
  "$top/docs/openapi.yaml" | paste -sd, -)"
[ -n "$tags" ] || fail "no tags found in docs/openapi.yaml"

HR_URL="http://127.0.0.1:$port" HR_CLIENT=docsreader HR_SECRET="$secret" \
  HR_APPKEY="$(awk '$1 == "appkey:" { print $2 }' config/configApp/appConfig.yaml)" \
  HR_TAGS="$tags" HR_PROFILE="$dir/profile" \
  HR_SCREENSHOT="${REFERENCE_SCREENSHOT:-$dir/reference-page.png}" NODE_PATH="$modules" \
  node "$top/tests/browser/reference_page.cjs" || fail "the browser run failed"
echo "reference_page: ok"
