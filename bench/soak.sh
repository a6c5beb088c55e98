#!/usr/bin/env bash
# Soak: wrk with many connections over a mix of routes (organization list and read, class
# create and edit, the token-checked entry, the staff list), twice:
#   1. steady: zero non-2xx/3xx answers and socket errors, the process alive, and its resident
#      memory at the end within 10 % of what it was after a warm-up run;
#   2. with MariaDB stopped and restarted in the middle: answers that were not code 0 are
#      counted, and every class whose creation was answered code 0 must be in the database.
# Throw-away MariaDB, Redis and service, all torn down.
# Usage: bench/soak.sh [BUILD_DIR]
#   env: CONNECTIONS=256 THREADS=2 DURATION=60 WARMUP=20 DOWN=5 (seconds MariaDB stays down)
#        HR_BENCH_PORT=3431 (MariaDB; +1 Redis; +2 service)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
connections="${CONNECTIONS:-256}"
threads="${THREADS:-2}"
duration="${DURATION:-60}"
warmup="${WARMUP:-20}"
down="${DOWN:-5}"
mysql_port="${HR_BENCH_PORT:-3431}"
http_port="$((mysql_port + 2))"
appkey="bench-appkey"
dir="$(mktemp -d /tmp/hrbench-soak.XXXXXX)"
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
trap bench_cleanup EXIT
bench_servers_start

password="bench-password"
bench_sql -e "
INSERT INTO empoweruser (userkey, password, name) VALUES ('bench-client', '$(keyed "$password")', 'bench');
INSERT INTO administrative_organization_type (id, name, level) VALUES (1, '公司', 1), (2, '部门', 2);
INSERT INTO administrative_organization (id, number, name, organization_type, time, state)
SELECT seq, CONCAT('O', seq), CONCAT('组织', seq), 1 + seq % 2, 1700000000, 1 FROM seq_1_to_500;
INSERT INTO personnel (number, name, emp_type, company, deparment, time, password)
SELECT CONCAT('S', LPAD(seq, 6, '0')), CONCAT('员工', seq), 1, 1, CONCAT(1 + seq % 500), 1700000000, ''
FROM seq_1_to_1000;"

bench_service_start "$appkey" 32 64
bench_token bench-client "$password"

# One request of each kind in turn. A creation's answer carries the stored name, so a thread
# writes the names it was told were stored to a file of its own for the audit.
cat >"$dir/mix.lua" <<'LUA'
local threads = {}
function setup(thread)
  table.insert(threads, thread)
  thread:set("id", #threads)
end

local n, out, run = 0, nil, ""
not_ok, creates, codes, samples = 0, 0, {}, {}
function init(args)
  run = args[2]
  out = io.open(args[1] .. "/confirmed-" .. run .. "-" .. id, "w")
end

function request()
  n = n + 1
  local k = n % 6
  if k == 0 then
    return wrk.format("POST", "/org/govlist", nil, '{"page":1,"pagesize":20}')
  elseif k == 1 then
    return wrk.format("POST", "/org/getgovcont", nil, '{"id":' .. (1 + n % 500) .. '}')
  elseif k == 2 then
    return wrk.format("POST", "/org/addgovclass", nil,
                      '{"name":"soak-' .. run .. '-' .. id .. '-' .. n .. '","level":3}')
  elseif k == 3 then
    return wrk.format("POST", "/org/eitegovclasscont", nil,
                      '{"id":2,"name":"edit-' .. id .. '-' .. n .. '","level":2}')
  elseif k == 4 then
    return wrk.format("GET", "/staff")
  end
  return wrk.format("POST", "/staff/stafflist", nil, '{"page":2,"pagesize":20}')
end

function response(status, headers, body)
  if not string.find(body, '"code":0,', 1, true) then
    not_ok = not_ok + 1
    local code = string.match(body, '^{"code":(%d+)') or "none"
    codes[code] = (codes[code] or 0) + 1
    samples[code] = samples[code] or string.sub(body, 1, 160)
    return
  end
  local name = string.match(body, '"name":"(soak%-[a-z]+%-[0-9]+%-[0-9]+)"')
  if name then
    creates = creates + 1
    out:write(name, "\n")
    out:flush()
  end
end

function done()
  local bad, made, seen, sample = 0, 0, {}, {}
  for _, t in ipairs(threads) do
    bad = bad + t:get("not_ok")
    made = made + t:get("creates")
    local samples = t:get("samples")
    for code, c in pairs(t:get("codes")) do
      seen[code] = (seen[code] or 0) + c
      sample[code] = sample[code] or samples[code]
    end
  end
  io.write(string.format("answers not code 0: %d\nclasses created (code 0): %d\n", bad, made))
  for code, c in pairs(seen) do
    io.write(string.format("  code %s: %d, e.g. %s\n", code, c, sample[code]))
  end
end
LUA

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$service_pid/status"; }
soak() {  # soak SECONDS LABEL: one wrk run over the mix into $dir/LABEL.txt
  wrk -t"$threads" -c"$connections" -d"$1s" --timeout 10s -s "$dir/mix.lua" "${token_headers[@]}" \
    "http://127.0.0.1:$http_port" -- "$dir" "$2" >"$dir/$2.txt"
}
field() { awk -v k="$1" 'index($0, k) == 1 {sub(k, ""); print $1 + 0; found = 1} END {if (!found) print 0}' "$2"; }
alive() { kill -0 "$service_pid" 2>/dev/null || { echo "the service died" >&2; cat "$dir/service.log" >&2; exit 1; }; }
errors() {  # non-2xx/3xx answers plus socket errors of a wrk report
  local non2xx socket
  non2xx="$(field "  Non-2xx or 3xx responses:" "$1")"
  socket="$(awk '/Socket errors:/ {gsub(",", ""); print $4 + $6 + $8 + $10}' "$1")"
  echo "$((non2xx + ${socket:-0}))"
}

echo "soak: warm-up ${warmup}s, $connections connections"
soak "$warmup" warmup
alive
rss_before="$(rss_kb)"
echo "soak: steady run ${duration}s"
soak "$duration" steady
alive
rss_after="$(rss_kb)"
steady_requests="$(awk '/requests in/ {print $1}' "$dir/steady.txt")"
steady_errors="$(errors "$dir/steady.txt")"
steady_not_ok="$(field "answers not code 0:" "$dir/steady.txt")"

echo "soak: run of ${duration}s with MariaDB stopped for ${down}s in the middle"
soak "$duration" restart &
wrk_pid=$!
sleep "$((duration / 2 - down / 2))"
"$src/scripts/services" stop-mysql "$dir/services" >/dev/null
sleep "$down"
"$src/scripts/services" start-mysql "$dir/services" >/dev/null
wait "$wrk_pid"
alive
restart_requests="$(awk '/requests in/ {print $1}' "$dir/restart.txt")"
restart_errors="$(errors "$dir/restart.txt")"
restart_not_ok="$(field "answers not code 0:" "$dir/restart.txt")"
cat "$dir"/confirmed-restart-* | sort -u >"$dir/confirmed.txt"
bench_sql -N -e "SELECT name FROM administrative_organization_type WHERE name LIKE 'soak-%'" |
  sort -u >"$dir/stored.txt"
missing="$(comm -23 "$dir/confirmed.txt" "$dir/stored.txt" | wc -l)"
confirmed="$(wc -l <"$dir/confirmed.txt")"

awk -v c="$connections" -v d="$duration" -v sr="$steady_requests" -v se="$steady_errors" \
  -v sn="$steady_not_ok" -v rb="$rss_before" -v ra="$rss_after" -v rr="$restart_requests" \
  -v re="$restart_errors" -v rn="$restart_not_ok" -v cf="$confirmed" -v m="$missing" \
  -v dn="$down" 'BEGIN {
  printf "soak, %d connections, %d s per run, mix: list, read, create, edit, token check, staff list\n", c, d
  printf "  steady:  %d requests, %d non-2xx/3xx or socket errors, %d not code 0; RSS %d kB after warm-up, %d kB at the end (%+.1f %%)\n",
    sr, se, sn, rb, ra, (ra - rb) * 100 / rb
  printf "  restart: %d requests (MariaDB down %d s), %d non-2xx/3xx or socket errors, %d not code 0; %d creations answered code 0, %d of them missing\n",
    rr, dn, re, rn, cf, m
}'
report_row "soak mix of six routes, steady ($connections conns, ${duration} s)" \
  "$(awk '/^Requests\/sec:/ {print $2}' "$dir/steady.txt")" - - -
for run in steady restart; do
  grep '^  code ' "$dir/$run.txt" | sed "s/^/  $run /" || true
done
status=0
[ "$steady_errors" -eq 0 ] || { echo "soak: FAIL — errors in the steady run"; status=1; }
[ "$steady_not_ok" -eq 0 ] || { echo "soak: FAIL — answers not code 0 in the steady run"; status=1; }
awk -v b="$rss_before" -v a="$rss_after" 'BEGIN {exit !(a <= b * 1.10)}' ||
  { echo "soak: FAIL — resident memory grew by more than 10 %"; status=1; }
[ "$missing" -eq 0 ] || { echo "soak: FAIL — creations answered code 0 are missing"; status=1; }
exit "$status"
