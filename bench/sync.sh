#!/usr/bin/env bash
# The position synchronisation (POST /dockjindie/dockkingdeeapi) over N positions served by the
# Kingdee stub: first all new (inserted in batches, then linked to their superiors), then the
# same list again, unchanged. For each N: wall time of the request and the SQL statements the
# server ran (SELECT, INSERT, UPDATE and DELETE executions), each also per record, so that
# linear growth shows as flat per-record figures. Throw-away MariaDB, Redis, stub and service.
# Usage: bench/sync.sh [BUILD_DIR]   (env: SIZES="5000 10000 20000"
#                                     HR_BENCH_PORT=3421: MariaDB; +1 Redis; +2 service; +3 stub)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
sizes="${SIZES:-5000 10000 20000}"
mysql_port="${HR_BENCH_PORT:-3421}"
http_port="$((mysql_port + 2))"
stub_port="$((mysql_port + 3))"
kingdee_url="http://127.0.0.1:$stub_port"
dir="$(mktemp -d /tmp/hrbench-sync.XXXXXX)"
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
stub_pid=""
cleanup() {
  [ -n "$stub_pid" ] && kill "$stub_pid" 2>/dev/null
  bench_cleanup
}
trap cleanup EXIT
bench_servers_start
cmake --build "$build" --target kingdee_stub >"$dir/build-stub.log" 2>&1 ||
  { cat "$dir/build-stub.log" >&2; exit 1; }
sql() { bench_sql "$@"; }
jin_sql() { mariadb --no-defaults -h127.0.0.1 -P"$mysql_port" -uhrservice -phrservice hrjin "$@"; }

# 500 units (every tenth a real-power department under no one, the others under it), 50 duties
# with their Kingdee ids; the second database knows every tenth position number.
sql -e "
INSERT INTO administrative_organization (id, number, name, superior, time, state, superior_sun,
                                         kingdeeid, ispower)
SELECT seq, CONCAT('D', seq), CONCAT('部门', seq), IF(seq % 10 = 1, 0, seq - seq % 10 + 1),
       1700000000, 1, '', CONCAT('u', seq), IF(seq % 10 = 1, 1, 2) FROM seq_1_to_500;
INSERT INTO duties (id, name, job_type, number, time, kingdeeid)
SELECT seq, CONCAT('职务', seq), 1, CONCAT('ZW', seq), 1700000000, CONCAT('d', seq)
FROM seq_1_to_50;"
jin_sql -e "INSERT INTO position (number, name, school, person_in_charge)
            SELECT CONCAT('GW', seq), '', seq, 1 + seq % 2 FROM seq_1_to_100000 WHERE seq % 10 = 0"

mkdir -p "$dir/kingdee"
"$build/kingdee_stub" "$stub_port" "$dir/kingdee" &
stub_pid=$!
bench_service_start

# N positions, each under the one before it (the first under none).
position_list() {
  awk -v n="$1" 'BEGIN {
    printf "[";
    for (i = 1; i <= n; i++) {
      printf "%s{\"id\":\"p%d\",\"name\":\"岗位%d\",\"fnumber\":\"GW%d\",\"FAdminOrgUnitID\":\"u%d\",", \
        (i > 1 ? "," : ""), i, i, i, 1 + i % 500;
      printf "\"FParentID\":\"%s\",\"FIsRespPosition\":\"%d\",\"FJobID\":\"d%d\"}", \
        (i > 1 ? "p" (i - 1) : ""), i % 7 == 0, 1 + i % 50;
    }
    printf "]";
  }'
}

statements() {
  sql -N -e "SHOW GLOBAL STATUS WHERE Variable_name IN
             ('Com_select','Com_insert','Com_update','Com_delete')" | awk '{s += $2} END {print s}'
}

# One run: "<seconds> <statements>".
sync_run() {
  local before after seconds answer
  before="$(statements)"
  seconds="$(curl -s -o "$dir/answer" -w '%{time_total}' -X POST \
    "http://127.0.0.1:$http_port/dockjindie/dockkingdeeapi")"
  answer="$(cat "$dir/answer")"
  [ "$answer" = '{"code":0,"msg":"成功","data":{}}' ] || { echo "answer: $answer" >&2; exit 1; }
  after="$(statements)"
  echo "$seconds $((after - before))"
}

printf '%-8s | %-38s | %-38s\n' "" "new (inserted, then linked)" "unchanged"
printf '%-8s | %9s %10s %9s %7s | %9s %10s %9s %7s\n' records seconds statements \
  "us/rec" "st/rec" seconds statements "us/rec" "st/rec"
for n in $sizes; do
  sql -e "TRUNCATE TABLE position"
  position_list "$n" >"$dir/kingdee/position.json"
  read -r t1 s1 <<<"$(sync_run)"
  rows="$(sql -N -e "SELECT COUNT(*), SUM(superior > 0), SUM(department > 0) FROM position")"
  [ "$(echo "$rows" | awk '{print $1, $2}')" = "$n $((n - 1))" ] ||
    { echo "after the first run: $rows" >&2; exit 1; }
  read -r t2 s2 <<<"$(sync_run)"
  awk -v n="$n" -v t1="$t1" -v s1="$s1" -v t2="$t2" -v s2="$s2" 'BEGIN {
    printf "%-8d | %9.3f %10d %9.1f %7.3f | %9.3f %10d %9.1f %7.3f\n",
      n, t1, s1, t1 * 1e6 / n, s1 / n, t2, s2, t2 * 1e6 / n, s2 / n }'
  report_row "position sync, $n new ($(awk -v s="$s1" -v n="$n" 'BEGIN {printf "%.2f", s / n}') statements/record), records" \
    "$(awk -v t="$t1" -v n="$n" 'BEGIN {print n / t}')" - - -
  report_row "position sync, $n unchanged ($s2 statements), records" \
    "$(awk -v t="$t2" -v n="$n" 'BEGIN {print n / t}')" - - -
done
grep "kingdee /person/position" "$dir/service.log" | sed 's/^/service: /'
