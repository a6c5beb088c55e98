#!/usr/bin/env bash
# POST /org/govlist (a page of 20 over 5 000 organizations, joined with their class) through
# the service with wrk, against the same two statements (count, then the page) issued by
# mariadb-slap at the same concurrency, as a ratio; then POST /org/govthree (the whole tree of
# the 5 000 organizations) with wrk. Throw-away MariaDB, Redis and service, all torn down.
# Usage: bench/org.sh [BUILD_DIR]   (env: DURATION=10s CONCURRENCY=32 PAIRS=20000
#                                     HR_BENCH_PORT=3401: MariaDB; +1 Redis; +2 the service)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
duration="${DURATION:-10s}"
concurrency="${CONCURRENCY:-32}"
pairs="${PAIRS:-20000}"
mysql_port="${HR_BENCH_PORT:-3401}"
http_port="$((mysql_port + 2))"
dir="$(mktemp -d /tmp/hrbench-org.XXXXXX)"
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
trap bench_cleanup EXIT
bench_servers_start
sql() { bench_sql "$@"; }

# One group, 50 companies below it, 4 949 departments spread over the companies.
sql -e "
INSERT INTO administrative_organization_type (id, name, level) VALUES
  (1, '集团', 1), (2, '公司', 2), (3, '部门', 3);
INSERT INTO administrative_organization
  (id, number, name, superior, organization_type, abbreviation, time, state, superior_sun)
SELECT seq, CONCAT('ORG', seq), CONCAT('组织', seq),
       CASE WHEN seq = 1 THEN 0 WHEN seq <= 51 THEN 1 ELSE 2 + seq % 50 END,
       CASE WHEN seq = 1 THEN 1 WHEN seq <= 51 THEN 2 ELSE 3 END,
       CONCAT('简', seq), 1700000000, 1, ''
FROM seq_1_to_5000;"

bench_service_start bench-appkey 16 64


list_body='{"page":3,"pagesize":20}'
answer="$(curl -s -XPOST --data "$list_body" "http://127.0.0.1:$http_port/org/govlist")"
grep -q '"count":20,' <<<"$answer" && grep -q '"total":5000' <<<"$answer" ||
  { echo "unexpected govlist answer: ${answer:0:300}"; exit 1; }

wrk -t2 -c"$concurrency" -d"$duration" -s "$(post_script "$list_body")" \
  "http://127.0.0.1:$http_port/org/govlist" >"$dir/wrk-list.txt"
list_rps="$(rps <"$dir/wrk-list.txt")"

# The two statements the list issues, with the values inlined (mariadb-slap has no prepared
# mode), one count and one page per pair.
join="left join administrative_organization_type as aot on aot.id = administrative_organization.organization_type"
where="WHERE (administrative_organization.state IN (1,2))"
count_sql="SELECT count(*) FROM administrative_organization $join $where"
page_sql="SELECT administrative_organization.*,aot.name as classname,aot.level FROM administrative_organization $join $where LIMIT 20 OFFSET 40"
slap_out="$(mariadb-slap --no-defaults -h127.0.0.1 -P"$mysql_port" -uhrservice -phrservice \
  --create-schema=hrdb --delimiter=";" --query="$count_sql;$page_sql" \
  --concurrency="$concurrency" --number-of-queries="$((2 * pairs))" --iterations=1)"
slap_s="$(awk '/Average number of seconds to run all queries/ {print $(NF-1)}' <<<"$slap_out")"

tree_answer="$(curl -s -XPOST --data '{}' "http://127.0.0.1:$http_port/org/govthree")"
tree_bytes="${#tree_answer}"
# One request at a time: the whole answer, and its read alone.
tree_one="$(for _ in 1 2 3 4 5; do
  curl -s -o /dev/null -w '%{time_total}\n' -XPOST --data '{}' \
    "http://127.0.0.1:$http_port/org/govthree"
done | sort -n | sed -n 3p)"
tree_sql="SELECT administrative_organization.*,aot.name as classname,aot.level FROM administrative_organization $join WHERE (administrative_organization.\`state\` = 1)"
tree_sql_s="$(mariadb-slap --no-defaults -h127.0.0.1 -P"$mysql_port" -uhrservice -phrservice \
  --create-schema=hrdb --query="$tree_sql" --concurrency=1 --number-of-queries=20 \
  --iterations=1 | awk '/Average number of seconds to run all queries/ {print $(NF-1)}')"
wrk -t2 -c"$concurrency" -d"$duration" -s "$(post_script '{}')" \
  "http://127.0.0.1:$http_port/org/govthree" >"$dir/wrk-tree.txt"
tree_rps="$(rps <"$dir/wrk-tree.txt")"
tree_latency="$(awk '/^    Latency/ {print $2}' "$dir/wrk-tree.txt")"
list_latency="$(awk '/^    Latency/ {print $2}' "$dir/wrk-list.txt")"

awk -v l="$list_rps" -v ll="$list_latency" -v s="$slap_s" -v p="$pairs" -v c="$concurrency" \
  -v t="$tree_rps" -v tl="$tree_latency" -v tb="$tree_bytes" -v d="$duration" \
  -v t1="$tree_one" -v ts="$tree_sql_s" 'BEGIN {
  printf "5 000 organizations, concurrency %d, wrk %s per run\n", c, d
  printf "POST /org/govlist page 3 of 20 (count + page with class join)\n"
  printf "  service (wrk):             %8.0f req/s   (avg latency %s)\n", l, ll
  printf "  mariadb-slap, same 2 SQL:  %8.0f pairs/s (%d pairs in %.3f s)\n", p / s, p, s
  printf "  ratio service/slap:        %8.2f\n", l / (p / s)
  printf "POST /org/govthree (whole tree, %d bytes)\n", tb
  printf "  service (wrk):             %8.1f req/s   (avg latency %s)\n", t, tl
  printf "  one request alone:         %8.1f ms (median of 5; its read alone in mariadb-slap: %.1f ms)\n", t1 * 1000, ts * 1000 / 20
}'
report_row "POST /org/govlist, page of 20 over 5 000 ($concurrency conns)" "$list_rps" \
  "mariadb-slap, count + page" "$(awk -v s="$slap_s" -v p="$pairs" 'BEGIN {print p / s}')" 0.8
report_row "POST /org/govthree, whole tree of 5 000 ($concurrency conns)" "$tree_rps" - - -
