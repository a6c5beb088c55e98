#!/usr/bin/env bash
# The two requests that fan out detail writers: POST /staff/addstaff (up to six writers) and the
# Kingdee push POST /staff/kingdeehr (four), each with a fresh staff number per request, behind
# the token check. Two builds of the service (A and B, e.g. before and after a change) take
# turns on the same throw-away MariaDB and Redis, one running at a time; rounds alternate A and
# B and the medians are printed per route and connection count.
# Usage: bench/fanout.sh BUILD_DIR_A BUILD_DIR_B
#   env: CONNECTIONS="8 32" DURATION=5s ROUNDS=3 THREADS=1 HR_BENCH_PORT=3431 (MariaDB; Redis
#        +1, HTTP +2)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_a="$(cd "$1" && pwd)"
build_b="$(cd "$2" && pwd)"
build="$build_b"
connections="${CONNECTIONS:-8 32}"
duration="${DURATION:-5s}"
rounds="${ROUNDS:-3}"
threads="${THREADS:-1}"
mysql_port="${HR_BENCH_PORT:-3431}"
http_port="$((mysql_port + 2))"
appkey="bench-appkey"
dir="$(mktemp -d /tmp/hrbench-fanout.XXXXXX)"
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
trap bench_cleanup EXIT
bench_servers_start

# What the bodies refer to: a company with a department, a position with its duty and class,
# and the Kingdee identifiers a push resolves.
password="bench-password"
bench_sql -e "
INSERT INTO administrative_organization (id, number, name, organization_type, kingdeeid)
VALUES (1, 'C1', '公司', 1, 'K-C1'), (3, 'D3', '部门', 4, 'K-D3');
INSERT INTO job_class (id, name) VALUES (6, '管理');
INSERT INTO duties (id, name, job_type, kingdeeid) VALUES (4, '主任', 6, 'K-J4');
INSERT INTO position (id, number, name, duties, kingdeeid) VALUES (8, 'P8', '主任岗', 4, 'K-P8');
INSERT INTO empoweruser (userkey, password, name)
VALUES ('bench-client', '$(keyed "$password")', 'bench');"

# NUMBER in a body is replaced per request by a staff number not used before: the round's
# prefix (from the command line), the wrk thread and a counter.
staff_body='{"number":"NUMBER","name":"张三","department":["3"],"position":8,"positiongrade":2,
"hiretype":2,"entrydate":"2024-01-31","probationperiod":1,"isdoubleworker":1,"spousename":"李四",
"spousecompany":"c","spousedepartment":"d","spouseposition":"p","spousetel":"t",
"educationalexperience":[{"education":9,"admissiontime":"2010-09-01"},{"education":7}],
"emergencycontact":[{"name":"王五","relationship":"父","mobilephone":"1"}],
"memberoffamily":[{"name":"赵六","relationship":"母","mobilephone":"2","company":"c"}]}'
push_body='{"number":"NUMBER","name":"张三","icon":"me.png","company":"K-C1","position":"K-P8",
"urgentnameone":"李四","urgentrelationshipone":"兄",
"urgentmobilephoneone":"139","memberoffamily":[{"name":"王五","relationship":"父"}],
"highestschool":"北大","highestsubject":"数学","highesteducation":9}'

# fresh_script BODY: a wrk script that POSTs BODY with NUMBER replaced as above.
fresh_script() {
  local f="$dir/fresh-$RANDOM.lua"
  cat >"$f" <<LUA
local body = [[$(tr -d '\n' <<<"$1")]]
local next_id = 0
function setup(thread)
  next_id = next_id + 1
  thread:set("tid", next_id)
end
local prefix, count = "", 0
function init(args)
  prefix = (args[1] or "x") .. "t" .. tostring(tid)
end
function request()
  count = count + 1
  return wrk.format("POST", nil, nil, (body:gsub("NUMBER", prefix .. "n" .. count, 1)))
end
LUA
  echo "$f"
}
staff_script="$(fresh_script "$staff_body")"
push_script="$(fresh_script "$push_body")"

# start_variant BUILD: the service of that build, alone on http_port.
start_variant() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    service_pid=""
  fi
  build="$1"
  bench_service_start "$appkey" 64 64
}

start_variant "$build_b"
bench_token bench-client "$password"
# Each body once, checked: a request that is refused measures nothing.
for route in addstaff kingdeehr; do
  body="$staff_body"
  [ "$route" = kingdeehr ] && body="$push_body"
  answer="$(curl -s -XPOST "${token_headers[@]}" --data "${body/NUMBER/check-$route}" \
    "http://127.0.0.1:$http_port/staff/$route")"
  [[ "$answer" == *'"code":0'* ]] || { echo "$route refused: ${answer:0:300}" >&2; exit 1; }
done
rows="$(bench_sql -N -e "SELECT (SELECT COUNT(*) FROM personnel_education) +
  (SELECT COUNT(*) FROM emergency_contact) + (SELECT COUNT(*) FROM family_members) +
  (SELECT COUNT(*) FROM double_worker)")"
[ "$rows" -ge 8 ] || { echo "detail rows missing after the checks: $rows" >&2; exit 1; }

results="$dir/results"
: >"$results"
for round in $(seq "$rounds"); do
  for variant in A B; do
    if [ "$variant" = A ]; then start_variant "$build_a"; else start_variant "$build_b"; fi
    for c in $connections; do
      for route in addstaff kingdeehr; do
        script="$staff_script"
        [ "$route" = kingdeehr ] && script="$push_script"
        r="$(wrk -t"$threads" -c"$c" -d"$duration" -s "$script" "${token_headers[@]}" \
          "http://127.0.0.1:$http_port/staff/$route" -- "r${round}${variant}c${c}" | rps)"
        printf '%s\t%s\t%s\t%s\n' "$route" "$c" "$variant" "$r" >>"$results"
        printf 'round %d %s %-9s %3d conns %8.0f req/s\n' "$round" "$variant" "$route" "$c" "$r"
      done
    done
  done
done

echo
echo "medians of $rounds alternating rounds, wrk -t$threads -d$duration, req/s"
echo "A: $build_a"
echo "B: $build_b"
printf '%-22s %6s %10s %10s %7s\n' route conns A B B/A
for route in addstaff kingdeehr; do
  for c in $connections; do
    a="$(awk -v r="$route" -v c="$c" '$1 == r && $2 == c && $3 == "A" {print $4}' "$results" |
      median)"
    b="$(awk -v r="$route" -v c="$c" '$1 == r && $2 == c && $3 == "B" {print $4}' "$results" |
      median)"
    printf '%-22s %6d %10.0f %10.0f %7.2f\n' "POST /staff/$route" "$c" "$a" "$b" \
      "$(awk -v a="$a" -v b="$b" 'BEGIN {print b / a}')"
  done
done
