#!/usr/bin/env bash
# POST /staff/stafflist (a page of 50 over 10 000 staff, each with personal details and two
# departments, behind the token check) through the service with wrk, against the statements
# of one such request issued by mariadb-slap at the same concurrency: the token check's client
# row, count, page, position names, company names, department names. Rounds alternate the two;
# the median ratio is reported. Throw-away MariaDB, Redis and service, all torn down.
# Usage: bench/staff.sh [BUILD_DIR]   (env: DURATION=8s CONCURRENCY=32 SETS=800 ROUNDS=5
#                                      HR_BENCH_PORT=3421: MariaDB; +1 Redis; +2 service)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
duration="${DURATION:-8s}"
concurrency="${CONCURRENCY:-32}"
sets="${SETS:-800}"
rounds="${ROUNDS:-5}"
mysql_port="${HR_BENCH_PORT:-3421}"
http_port="$((mysql_port + 2))"
appkey="bench-appkey"
dir="$(mktemp -d /tmp/hrbench-staff.XXXXXX)"
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
trap bench_cleanup EXIT
bench_servers_start

# 200 organizations of 4 types, 500 positions; 10 000 staff in service, each with personal
# details, a company, a position and two departments.
bench_sql -e "
INSERT INTO administrative_organization (id, number, name, organization_type, time, state)
SELECT seq, CONCAT('O', seq), CONCAT('组织', seq), 1 + seq % 4, 1700000000, 1 FROM seq_1_to_200;
INSERT INTO position (id, number, name, time, state)
SELECT seq, CONCAT('GW', seq), CONCAT('岗位', seq), 1700000000, 1 FROM seq_1_to_500;
INSERT INTO personnel (number, name, emp_type, company, position, deparment, time, role, \`key\`,
                       password)
SELECT CONCAT('S', LPAD(seq, 6, '0')), CONCAT('员工', seq), 1 + seq % 5, 1 + seq % 10,
       1 + seq % 500, CONCAT(11 + seq % 190, ',', 11 + (seq + 95) % 190), 1700000000, '3,5',
       17000000000000 + seq, 'digest'
FROM seq_1_to_10000;
INSERT INTO personnel_content (number, mobilephone, gender, entrydate, probationperiod)
SELECT CONCAT('S', LPAD(seq, 6, '0')), CONCAT('138', LPAD(seq, 8, '0')), 1 + seq % 2,
       1700000000, 3 FROM seq_1_to_10000;"

password="bench-password"
bench_sql -e "INSERT INTO empoweruser (userkey, password, name)
              VALUES ('bench-client', '$(keyed "$password")', 'bench')"

bench_service_start "$appkey" 16 64

bench_token bench-client "$password"
list_body='{"page":3,"pagesize":50}'
answer="$(curl -s -XPOST "${token_headers[@]}" --data "$list_body" \
  "http://127.0.0.1:$http_port/staff/stafflist")"
[ "$(jq '.data.count' <<<"$answer")" = 50 ] && [ "$(jq '.data.total' <<<"$answer")" = 10000 ] &&
  [ "$(jq '[.data.list[] | select(.companyname == "" or .positionname == ""
      or (.deparmentname | split(" ") | length) != 2)] | length' <<<"$answer")" = 0 ] ||
  { echo "unexpected stafflist answer: ${answer:0:300}"; exit 1; }
list_script="$(post_script "$list_body")"

# The statements of one request with the values inlined (mariadb-slap has no prepared mode);
# the names read are those of this page.
joins="left join personnel_content as pc on pc.number = p.number"
where="WHERE (p.emp_type IN (1,2,3,4,5)) AND (p.state = 1)"
client_sql="SELECT verification_code FROM empoweruser WHERE userkey = 'bench-client' AND password = '$(keyed "$password")' LIMIT 1"
count_sql="SELECT count(*) FROM personnel as p $joins $where"
page_sql="SELECT p.*,pc.mobilephone,pc.gender,pc.isdoubleworker,pc.isveterans,pc.entrydate,pc.probationperiod,pc.planformaldate FROM personnel as p $joins $where ORDER BY p.company ASC,p.deparment ASC,p.admin_org ASC,p.position ASC LIMIT 50 OFFSET 100"
positions="$(jq -r '[.data.list[].position] | unique | map(tostring) | join(",")' <<<"$answer")"
companies="$(jq -r '[.data.list[].company] | unique | map(tostring) | join(",")' <<<"$answer")"
departments="$(jq -r '[.data.list[].deparment | split(",")[]] | unique | join(",")' <<<"$answer")"
position_sql="SELECT id,name FROM \`position\` WHERE (id IN ($positions))"
company_sql="SELECT id,name FROM \`administrative_organization\` WHERE (id IN ($companies))"
department_sql="SELECT id,number,name FROM \`administrative_organization\` WHERE (\`id\` IN ($departments)) ORDER BY \`organization_type\` ASC,id"

ratios=()
services=()
slaps=()
for _ in $(seq "$rounds"); do
  list_rps="$(wrk -t2 -c"$concurrency" -d"$duration" -s "$list_script" "${token_headers[@]}" \
    "http://127.0.0.1:$http_port/staff/stafflist" | rps)"
  slap_s="$(mariadb-slap --no-defaults -h127.0.0.1 -P"$mysql_port" -uhrservice -phrservice \
    --create-schema=hrdb --delimiter=";" \
    --query="$client_sql;$count_sql;$page_sql;$position_sql;$company_sql;$department_sql" \
    --concurrency="$concurrency" --number-of-queries="$((6 * sets))" --iterations=1 |
    awk '/Average number of seconds to run all queries/ {print $(NF-1)}')"
  ratio="$(awk -v l="$list_rps" -v s="$slap_s" -v n="$sets" 'BEGIN {printf "%.3f", l / (n / s)}')"
  ratios+=("$ratio")
  services+=("$list_rps")
  slaps+=("$(awk -v s="$slap_s" -v n="$sets" 'BEGIN {print n / s}')")
  printf 'round: service %8.0f req/s   slap %8.0f sets/s   ratio %s\n' "$list_rps" \
    "$(awk -v s="$slap_s" -v n="$sets" 'BEGIN {print n / s}')" "$ratio"
done
median="$(printf '%s\n' "${ratios[@]}" | median)"
report_row "POST /staff/stafflist, page of 50 over 10 000 ($concurrency conns, medians of $rounds rounds)" \
  "$(printf '%s\n' "${services[@]}" | median)" "mariadb-slap, its 6 statements" \
  "$(printf '%s\n' "${slaps[@]}" | median)" 0.7
awk -v m="$median" -v r="$rounds" -v c="$concurrency" -v d="$duration" 'BEGIN {
  printf "10 000 staff with personal details and two departments each, concurrency %d, wrk %s\n", c, d
  printf "POST /staff/stafflist page 3 of 50 (token check, count, page, three kinds of names)\n"
  printf "  median ratio service/slap over %d rounds: %.2f (floor 0.70)\n", r, m
}'
