#!/usr/bin/env bash
# The files of deploy/ as an operator installs them: the systemd unit passes systemd's own
# check without a single complaint and keeps its exposure at 2.0 or below, and the nginx site, run with a throw-away certificate in
# front of an upstream that echoes what reaches it, redirects plain HTTP to TLS, passes the
# token headers through unchanged, sends the caller's address as X-Real-IP, and refuses /org and /dockjindie to an untrusted address
# (loopback is not among its trusted networks) while serving the other groups. The operations
# guide's recipe for a client's password digest matches the stored digests.
# Usage: deploy_test.sh [SERVICE_BINARY]
set -uo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
binary="${1:-$top/build/hr-service}"
dir="$(mktemp -d /tmp/hr-deploy-XXXXXX)"
cleanup() {
  [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
failures=0
fail() {
  echo "deploy: $*"
  failures=$((failures + 1))
}

. "$top/tests/support/free_port.sh"

# --- systemd unit: the binary path pointed at the build, everything else as shipped.
sed "s#^ExecStart=/opt/hr-service/bin/hr-service#ExecStart=$binary#" \
  "$top/deploy/hr-service.service" >"$dir/hr-service.service"
grep -q "^ExecStart=$binary\$" "$dir/hr-service.service" || fail "unit: ExecStart line not found"
verify="$(systemd-analyze verify "$dir/hr-service.service" 2>&1)" ||
  fail "unit: systemd-analyze verify failed"
[ -z "$verify" ] || fail "unit: systemd-analyze verify complained: $verify"
# Exposure on systemd's scale of 0 (locked down) to 10; the threshold is in tenths.
exposure="$(systemd-analyze security --offline=true "$dir/hr-service.service" 2>&1 | tail -1)"
systemd-analyze security --offline=true --threshold=20 "$dir/hr-service.service" >/dev/null 2>&1 ||
  fail "unit: exposure above 2.0: $exposure"

# --- nginx site.
upstream_port="$(free_port)"
http_port="$(free_port)"
https_port="$(free_port)"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=hr.example.com" \
  -keyout "$dir/site.key" -out "$dir/site.pem" >/dev/null 2>&1 || fail "openssl failed"
sed -e "s#server 127.0.0.1:8080;#server 127.0.0.1:$upstream_port;#" \
  -e "s#listen 80;#listen 127.0.0.1:$http_port;#" \
  -e "s#listen 443 ssl;#listen 127.0.0.1:$https_port ssl;#" \
  -e "s#/etc/ssl/certs/hr.example.com.pem#$dir/site.pem#" \
  -e "s#/etc/ssl/private/hr.example.com.key#$dir/site.key#" \
  "$top/deploy/nginx-hr-service.conf" >"$dir/site.conf"
for want in "127.0.0.1:$upstream_port" "127.0.0.1:$http_port;" "127.0.0.1:$https_port ssl" \
  "$dir/site.pem" "$dir/site.key"; do
  grep -qF "$want" "$dir/site.conf" || fail "site: substitution of $want did not apply"
done
mkdir -p "$dir/tmp"
# As root, nginx's worker would drop to an account that cannot read the private folder.
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$dir/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon on;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $dir/tmp;
  proxy_temp_path $dir/tmp;
  fastcgi_temp_path $dir/tmp;
  uwsgi_temp_path $dir/tmp;
  scgi_temp_path $dir/tmp;
  # The stand-in for hr-service: echoes what the proxy passed on.
  server {
    listen 127.0.0.1:$upstream_port;
    location / {
      default_type text/plain;
      return 200 "\$request_method \$uri|\$http_token|\$http_number|\$http_origin|\$http_user_agent|\$content_type|\$http_x_real_ip";
    }
  }
  include $dir/site.conf;
}
CONF
nginx -t -q -c "$dir/nginx.conf" -p "$dir" 2>"$dir/nginx-t.log" ||
  { fail "site: nginx -t refused it: $(cat "$dir/nginx-t.log")"; exit 1; }
nginx -c "$dir/nginx.conf" -p "$dir" || { fail "nginx did not start"; exit 1; }
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$upstream_port/" && break
  sleep 0.1
done

https() {
  curl -sk --resolve "hr.example.com:$https_port:127.0.0.1" "$@"
}

# Plain HTTP goes to TLS.
code="$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' -H 'Host: hr.example.com' \
  "http://127.0.0.1:$http_port/empower/gaintoken")"
[ "$code" = "301 https://hr.example.com/empower/gaintoken" ] ||
  fail "plain HTTP answered '$code', not a redirect to TLS"

# Token headers reach the service as sent, on a protected and on the token route, with the
# caller's address in X-Real-IP in place of any the client claims.
for path in /empower/gaintoken /staff/stafflist /permit/permitlist; do
  body="$(https -X POST "https://hr.example.com:$https_port$path" \
    -H 'Content-Type: application/json' -H 'Origin: http://demo' -H 'User-Agent: demo-agent/1' \
    -H 'token: 0123abcd-tok' -H 'number: 9f86d081' -H 'X-Real-IP: 203.0.113.9' -d '{}')"
  want="POST $path|0123abcd-tok|9f86d081|http://demo|demo-agent/1|application/json|127.0.0.1"
  [ "$body" = "$want" ] || fail "$path: upstream saw '$body', want '$want'"
done

# The public groups are refused to an address outside the trusted networks; names that only
# start like them are not.
for path in /org /org/govlist /org/ /dockjindie /dockjindie/dockkingdeeapi; do
  code="$(https -o /dev/null -w '%{http_code}' -X POST "https://hr.example.com:$https_port$path")"
  [ "$code" = 403 ] || fail "$path from loopback answered $code, want 403"
done
code="$(https -o /dev/null -w '%{http_code}' "https://hr.example.com:$https_port/organization")"
[ "$code" = 200 ] || fail "/organization answered $code, want 200 (passed on)"

# The guide's recipe for a client's password digest gives the digest the demo client is seeded
# with (password demo123 under the sample appkey).
recipe="$(sed -n '/^md5() {/,/^digest=/p' "$top/docs/operations.md")"
[ -n "$recipe" ] || fail "guide: digest recipe not found"
digest="$(bash -c "$(printf '%s\n' "$recipe" |
  sed -e 's/<appsetup.appkey>/hr-local-appkey/' -e 's/<client password>/demo123/')
  printf %s \"\$digest\"")"
seeded="$(sed -n "s/.*(1, 'demo', '\([0-9a-f]*\)'.*/\1/p" "$top/db/seed/hrdb.sql")"
[ -n "$seeded" ] && [ "$digest" = "$seeded" ] ||
  fail "guide: digest recipe gives '$digest', the seeded demo client has '$seeded'"

if [ "$failures" -ne 0 ]; then
  echo "deploy: $failures failure(s)"
  exit 1
fi
echo "deploy: unit, nginx site and digest recipe pass"
