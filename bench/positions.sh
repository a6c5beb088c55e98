#!/usr/bin/env bash
# POST /org/positionlist (a page of 50 over 10 000 positions in 500 departments, joined with
# duty, class and organization, then the superiors and the departments of the page) through
# the service with wrk, against the same four statements (count, page, superiors, departments)
# issued by mariadb-slap at the same concurrency, as a ratio; rounds alternate the two and the
# median ratio is reported. Then POST /permit/permitlist (300 menus with 5 buttons each, behind
# the token check) with wrk. Throw-away MariaDB, Redis and service, all torn down.
# Usage: bench/positions.sh [BUILD_DIR]   (env: DURATION=8s CONCURRENCY=8 SETS=800 ROUNDS=5
#                                           HR_BENCH_PORT=3411: MariaDB; +1 Redis; +2 service)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
duration="${DURATION:-8s}"
concurrency="${CONCURRENCY:-8}"
sets="${SETS:-800}"
rounds="${ROUNDS:-5}"
mysql_port="${HR_BENCH_PORT:-3411}"
http_port="$((mysql_port + 2))"
appkey="bench-appkey"
dir="$(mktemp -d /tmp/hrbench-positions.XXXXXX)"
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
trap bench_cleanup EXIT
bench_servers_start
sql() { bench_sql "$@"; }
master_sql() {
  mariadb --no-defaults -h127.0.0.1 -P"$mysql_port" -uhrservice -phrservice hrmaster "$@"
}

# 10 duty classes, 50 duties, 500 departments; 10 000 positions, each under the one before it
# (the first has none), spread over the departments and duties.
sql -e "
INSERT INTO job_class (id, name, time) SELECT seq, CONCAT('类', seq), 1700000000 FROM seq_1_to_10;
INSERT INTO duties (id, name, job_type, number, time)
SELECT seq, CONCAT('职务', seq), 1 + seq % 10, CONCAT('ZW', seq), 1700000000 FROM seq_1_to_50;
INSERT INTO administrative_organization (id, number, name, superior, time, state, superior_sun)
SELECT seq, CONCAT('D', seq), CONCAT('部门', seq), 0, 1700000000, 1, '' FROM seq_1_to_500;
INSERT INTO position (id, number, name, duties, time, state, administrative_organization,
                      superior, person_in_charge, department)
SELECT seq, CONCAT('GW', seq), CONCAT('岗位', seq), 1 + seq % 50, 1700000000, 1, 1 + seq % 500,
       seq - 1, 2, 1 + seq % 500
FROM seq_1_to_10000;"

# 300 menus (30 top menus with 9 children each), 5 buttons each.
master_sql -e "
INSERT INTO system_menu (m_id, m_title, m_steat, m_parent, m_url, m_sort)
SELECT seq, CONCAT('菜单', seq), 1, IF(seq <= 30, 0, 1 + seq % 30), CONCAT('/m', seq), seq % 7
FROM seq_1_to_300;
INSERT INTO menu_operation (menu_id, oper_title)
SELECT 1 + seq DIV 5, CONCAT('按钮', seq) FROM seq_0_to_1499;"

password="bench-password"
sql -e "INSERT INTO empoweruser (userkey, password, name)
        VALUES ('bench-client', '$(keyed "$password")', 'bench')"

bench_service_start "$appkey" 16 64


list_body='{"page":3,"pagesize":50}'
answer="$(curl -s -XPOST --data "$list_body" "http://127.0.0.1:$http_port/org/positionlist")"
[ "$(jq '.data.count' <<<"$answer")" = 50 ] && [ "$(jq '.data.total' <<<"$answer")" = 10000 ] &&
  [ "$(jq '[.data.list[] | select(.superiorname == "" or .departmentname == "")] | length' \
    <<<"$answer")" = 0 ] || { echo "unexpected positionlist answer: ${answer:0:300}"; exit 1; }
list_script="$(post_script "$list_body")"

# The four statements of the page with the values inlined (mariadb-slap has no prepared mode);
# the superiors and departments are those of this page.
joins="left join duties as d on d.id = p.duties left join administrative_organization as ao on ao.id = p.administrative_organization left join job_class as j on j.id = d.job_type"
where="WHERE (p.state IN (1,2))"
count_sql="SELECT count(*) FROM position as p $joins $where"
page_sql="SELECT p.*,d.name as dutiesname,d.number as dutiesnumber,ao.name as aoname,ao.number as aonumber,j.name as jobname FROM position as p $joins $where ORDER BY p.department desc,p.duties desc,p.id asc LIMIT 50 OFFSET 100"
superiors="$(jq -r '[.data.list[].superior] | unique | map(tostring) | join(",")' <<<"$answer")"
departments="$(jq -r '[.data.list[].department] | unique | map(tostring) | join(",")' <<<"$answer")"
superior_sql="SELECT id,number,name FROM \`position\` WHERE (id IN ($superiors))"
department_sql="SELECT id,name FROM \`administrative_organization\` WHERE (id IN ($departments))"

ratios=()
services=()
slaps=()
for _ in $(seq "$rounds"); do
  list_rps="$(wrk -t2 -c"$concurrency" -d"$duration" -s "$list_script" \
    "http://127.0.0.1:$http_port/org/positionlist" | rps)"
  slap_s="$(mariadb-slap --no-defaults -h127.0.0.1 -P"$mysql_port" -uhrservice -phrservice \
    --create-schema=hrdb --delimiter=";" \
    --query="$count_sql;$page_sql;$superior_sql;$department_sql" \
    --concurrency="$concurrency" --number-of-queries="$((4 * sets))" --iterations=1 |
    awk '/Average number of seconds to run all queries/ {print $(NF-1)}')"
  ratio="$(awk -v l="$list_rps" -v s="$slap_s" -v n="$sets" 'BEGIN {printf "%.3f", l / (n / s)}')"
  ratios+=("$ratio")
  services+=("$list_rps")
  slaps+=("$(awk -v s="$slap_s" -v n="$sets" 'BEGIN {print n / s}')")
  printf 'round: service %8.0f req/s   slap %8.0f sets/s   ratio %s\n' "$list_rps" \
    "$(awk -v s="$slap_s" -v n="$sets" 'BEGIN {print n / s}')" "$ratio"
done
median="$(printf '%s\n' "${ratios[@]}" | median)"
report_row "POST /org/positionlist, page of 50 over 10 000 ($concurrency conns, medians of $rounds rounds)" \
  "$(printf '%s\n' "${services[@]}" | median)" "mariadb-slap, its 4 statements" \
  "$(printf '%s\n' "${slaps[@]}" | median)" 0.8

bench_token bench-client "$password"
permit_headers=("${token_headers[@]}")
tree="$(curl -fs -XPOST "${permit_headers[@]}" "http://127.0.0.1:$http_port/permit/permitlist")"
[ "$(jq '[.data[] | .. | objects | select(has("menupermit")) | .menupermit | length] | add' \
  <<<"$tree")" = 1500 ] || { echo "unexpected permitlist answer: ${tree:0:300}"; exit 1; }
printf 'wrk.method = "POST"\n' >"$dir/permit.lua"
wrk -t2 -c"$concurrency" -d"$duration" -s "$dir/permit.lua" "${permit_headers[@]}" \
  "http://127.0.0.1:$http_port/permit/permitlist" >"$dir/wrk-permit.txt"
permit_rps="$(rps <"$dir/wrk-permit.txt")"
permit_latency="$(awk '/^    Latency/ {print $2}' "$dir/wrk-permit.txt")"
report_row "POST /permit/permitlist, 300 menus and 1 500 buttons ($concurrency conns)" "$permit_rps" - - -

awk -v m="$median" -v r="$rounds" -v c="$concurrency" -v d="$duration" -v p="$permit_rps" \
  -v pl="$permit_latency" -v pb="${#tree}" 'BEGIN {
  printf "10 000 positions in 500 departments, concurrency %d, wrk %s per run\n", c, d
  printf "POST /org/positionlist page 3 of 50 (count, page, superiors, departments)\n"
  printf "  median ratio service/slap over %d rounds: %.2f\n", r, m
  printf "POST /permit/permitlist (300 menus, 1 500 buttons, %d bytes, token checked)\n", pb
  printf "  service (wrk):             %8.0f req/s   (avg latency %s)\n", p, pl
}'
