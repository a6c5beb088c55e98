#!/usr/bin/env bash
# Latency of single requests over a generated company group of growing size: the staff list
# (POST /staff/stafflist) at each number of people, and the Kingdee person push
# (POST /staff/kingdeehr) across the number of people and across the number of references.
# Each data set is built as a deployment's tables are: the schema files with primary keys only,
# the rows generated in SQL, then `hr-service migrate` (timed) adds what the service needs to the
# loaded tables, then the service starts on it. Requests go one at a time; the median and p90 of
# RUNS requests after WARMUPS are printed per route, with the targets: the staff list at the
# largest size within 2x of the smallest, the push within 1.5x across both ranges. Throw-away
# MariaDB, Redis and service, all torn down.
# Usage: bench/scale.sh [BUILD_DIR]
#   env: SIZES="10000 100000 300000" (people) REFS="1000 50000" (units, positions and duties,
#        each; the staff list and the people range use the first) PUSH_PEOPLE=100000 (people of
#        the reference range) RUNS=15 WARMUPS=2 QUICK=1 (2 000 and 6 000 people, 1 000 and 2 000
#        references, 3 runs) LEGACY=1 (each person also in the older user store, which every
#        push of a new staff number reads) STRICT=1 (exit 1 when a target is missed)
#        BUFFER_POOL=1G HR_BENCH_PORT=3441 (MariaDB; Redis +1, HTTP +2)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
if [ -n "${QUICK:-}" ]; then
  sizes="${SIZES:-2000 6000}" refs="${REFS:-1000 2000}" push_people="${PUSH_PEOPLE:-2000}"
  runs="${RUNS:-3}"
else
  sizes="${SIZES:-10000 100000 300000}" refs="${REFS:-1000 50000}"
  push_people="${PUSH_PEOPLE:-100000}" runs="${RUNS:-15}"
fi
warmups="${WARMUPS:-2}"
buffer_pool="${BUFFER_POOL:-1G}"
mysql_port="${HR_BENCH_PORT:-3441}"
http_port="$((mysql_port + 2))"
appkey="bench-appkey"
password="bench-password"
read -r refs_low refs_high <<<"$refs"
sizes="$(tr ' ' '\n' <<<"$sizes" | grep . | sort -n | paste -sd' ')"
smallest="$(awk '{print $1}' <<<"$sizes")"
largest="$(awk '{print $NF}' <<<"$sizes")"
# Ids: 1 the group, 2-9 its companies, 10-309 departments, the rest teams under them.
for r in $refs_low $refs_high; do
  [ "$r" -ge 610 ] || { echo "REFS: at least 610 (a team under every department)" >&2; exit 2; }
done
dir="$(mktemp -d /tmp/hrbench-scale.XXXXXX)"
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
trap bench_cleanup EXIT
# Also the binary that migrates, so the first start of the servers upgrades with it too.
export HR_SERVICE_BIN="$build/hr-service"
bench_servers_start

die() {
  echo "$*" >&2
  exit 1
}
root_sql() { mariadb --no-defaults --socket="$dir/services/mysql.sock" -uroot "$@"; }
# Room for the largest data set, as a deployment gives it; the redo log keeps bulk inserts from
# waiting on checkpoints.
root_sql -e "SET GLOBAL innodb_buffer_pool_size = $(numfmt --from=iec "$buffer_pool");
             SET GLOBAL innodb_log_file_size = 268435456"

# A schema file as a deployment's tables have it: primary keys only. The KEY lines go, with the
# comments inside a table, and the comma before a closing ")".
without_secondary_indexes() {
  awk '
    /^ +KEY / || /^ +--/ { next }
    /^\)/ && have { sub(/,$/, "", held) }
    { if (have) print held; held = $0; have = 1 }
    END { if (have) print held }' "$1"
}

# Secondary indexes of the HR and the main schema, "HR/main".
secondary_indexes() {
  root_sql -N -e "SELECT CONCAT(COUNT(IF(TABLE_SCHEMA = 'hrdb', 1, NULL)), '/',
                              COUNT(IF(TABLE_SCHEMA = 'hrmaster', 1, NULL)))
    FROM (SELECT DISTINCT TABLE_SCHEMA, TABLE_NAME, INDEX_NAME FROM information_schema.STATISTICS
          WHERE TABLE_SCHEMA IN ('hrdb', 'hrmaster') AND INDEX_NAME <> 'PRIMARY') i"
}

# The HR and main schemas, empty and without their version records.
fresh_schemas() {
  local schema file
  for schema in hrdb hrmaster; do
    file=hr.sql
    [ "$schema" = hrmaster ] && file=master.sql
    root_sql -e "DROP DATABASE IF EXISTS \`$schema\`;
      CREATE DATABASE \`$schema\` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"
    without_secondary_indexes "$src/db/schema/$file" | root_sql "$schema"
  done
  [ "$(secondary_indexes)" = "0/0" ] || die "secondary indexes left in the schemas"
}

# generate PEOPLE REFS: the group with REFS units, REFS positions and REFS duties, and PEOPLE
# people, each with personal details, an archive row, an emergency contact and an education.
# Everything is derived from the row number by CRC32, so a size gives the same rows every run.
generate() {
  local people="$1" refs="$2"
  bench_sql <<SQL
SET NAMES utf8mb4;
SET @people = $people, @refs = $refs, @t = 1700000000;
INSERT INTO administrative_organization_type (id, name, time, state, level, kingdeeid) VALUES
  (1, '集团', @t, 1, 1, 'KT1'), (2, '公司', @t, 1, 2, 'KT2'), (3, '部门', @t, 1, 3, 'KT3'),
  (4, '班组', @t, 1, 4, 'KT4');
-- Departments under the companies in turn, teams under the departments in turn.
INSERT INTO administrative_organization (id, number, name, superior, organization_type,
  abbreviation, time, state, superior_sun, kingdeeid, ispower)
SELECT seq, CONCAT('ORG', LPAD(seq, 6, '0')),
  CASE WHEN seq = 1 THEN '华夏控股集团'
       WHEN seq <= 9 THEN CONCAT('华夏', ELT(seq - 1, '北京', '上海', '广州', '深圳', '成都',
                                           '武汉', '杭州', '西安'), '有限公司')
       WHEN seq <= 309 THEN CONCAT(ELT(1 + (seq - 10) % 12, '生产', '销售', '采购', '财务',
                                       '人力资源', '研发', '质量', '物流', '行政', '市场',
                                       '客服', '信息'), (seq - 10) DIV 12 + 1, '部')
       ELSE CONCAT(ELT(1 + seq % 6, '一', '二', '三', '四', '五', '六'), '班组', seq) END,
  CASE WHEN seq = 1 THEN 0 WHEN seq <= 9 THEN 1 WHEN seq <= 309 THEN 2 + (seq - 10) % 8
       ELSE 10 + (seq - 310) % 300 END,
  CASE WHEN seq = 1 THEN 1 WHEN seq <= 9 THEN 2 WHEN seq <= 309 THEN 3 ELSE 4 END,
  '', @t, 1, '', CONCAT('KO', seq), IF(seq <= 9, 1, 2)
FROM seq_1_to_$refs;
INSERT INTO job_class (id, name, time, state, kingdeeid, kingdeenum)
SELECT seq, ELT(seq, '管理类', '技术类', '职能类', '营销类', '生产类', '后勤类'), @t, 1,
       CONCAT('KC', seq), CONCAT('JC0', seq)
FROM seq_1_to_6;
INSERT INTO duties (id, name, job_type, weight, time, number, state, kingdeeid, kingdeenum)
SELECT seq, CONCAT(ELT(1 + seq % 10, '总经理', '副总经理', '经理', '主管', '工程师', '专员',
                       '技术员', '会计', '操作工', '文员'), seq),
       1 + seq % 6, 1 + seq % 10, @t, CONCAT('ZW', seq), 1, CONCAT('KJ', seq), CONCAT('ZW', seq)
FROM seq_1_to_$refs;
INSERT INTO position (id, number, name, duties, time, state, administrative_organization,
  superior, person_in_charge, department, menu_permit, button_permit, kingdeeid)
SELECT seq, CONCAT('GW', LPAD(seq, 6, '0')), CONCAT(d.name, '岗'), seq, @t, 1,
       IF(seq > 309, seq, 10 + seq % 300), 0, 1 + (seq % 10 > 0), 10 + seq % 300, '[]', '[]',
       CONCAT('KP', seq)
FROM seq_1_to_$refs JOIN duties d ON d.id = seq;

-- Surnames by their share per thousand (王 7.1 %), expanded to one row per thousandth.
CREATE TEMPORARY TABLE surname_weight (id int PRIMARY KEY AUTO_INCREMENT, s varchar(4), w int);
INSERT INTO surname_weight (s, w) VALUES
  ('王', 71), ('李', 70), ('张', 68), ('刘', 54), ('陈', 45), ('杨', 31), ('黄', 22), ('赵', 20),
  ('吴', 18), ('周', 17), ('徐', 13), ('孙', 13), ('马', 12), ('朱', 11), ('胡', 11), ('郭', 10),
  ('何', 9), ('高', 9), ('林', 9), ('罗', 9), ('郑', 8), ('梁', 8), ('谢', 7), ('宋', 6),
  ('唐', 6), ('许', 6), ('韩', 5), ('冯', 5), ('邓', 5), ('曹', 5), ('彭', 7), ('曾', 7),
  ('肖', 7), ('田', 6), ('董', 6), ('袁', 6), ('潘', 6), ('于', 6), ('蒋', 6), ('蔡', 6),
  ('余', 6), ('杜', 6), ('叶', 6), ('程', 6), ('苏', 6), ('魏', 6), ('吕', 6), ('丁', 6),
  ('任', 6), ('沈', 6), ('姚', 6), ('卢', 6), ('姜', 6), ('崔', 6), ('钟', 6), ('谭', 6),
  ('陆', 6), ('汪', 6), ('范', 6), ('金', 6), ('石', 6), ('廖', 6), ('贾', 6), ('夏', 6),
  ('韦', 6), ('付', 6), ('方', 6), ('白', 6), ('邹', 6), ('孟', 6), ('熊', 6), ('秦', 6),
  ('邱', 6), ('江', 6), ('尹', 6), ('薛', 6), ('闫', 6), ('段', 6), ('雷', 6), ('侯', 6),
  ('龙', 6), ('史', 6), ('陶', 6), ('黎', 6), ('贺', 6), ('顾', 6), ('毛', 6), ('郝', 6),
  ('龚', 6), ('邵', 6), ('万', 6), ('钱', 6), ('严', 6), ('覃', 6), ('武', 6), ('戴', 6),
  ('莫', 6), ('孔', 6), ('向', 6);
SELECT SUM(w) INTO @weights FROM surname_weight;
CREATE TEMPORARY TABLE surname_slot (slot int PRIMARY KEY, s varchar(4));
INSERT INTO surname_slot
SELECT q.seq, w.s
FROM seq_0_to_1999 q
JOIN (SELECT s, SUM(w) OVER (ORDER BY id) - w AS lo, SUM(w) OVER (ORDER BY id) AS hi
      FROM surname_weight) w ON q.seq >= w.lo AND q.seq < w.hi;
SET @given = '伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉萍红鹏飞辉建国文斌宇浩凯健俊帆旭宁龙林欣佳婷雪琳晨阳丹倩瑶怡子梓涵轩博思雨嘉晓云海波峰志成新春亮宏兰凤燕梅莉琴颖鑫慧悦然昊天睿泽铭';
SET @given_n = CHAR_LENGTH(@given);

-- One row per person with what the tables share: a department (a few large, many small), 40 %
-- with it alone, 50 % also with a team under it, 10 % with a second department as well; 90 %
-- in service (1-5); aged 23 to 50, joined after 22.
CREATE TEMPORARY TABLE person (
  seq int PRIMARY KEY, number varchar(30), name varchar(20), dept int, team int, list text,
  position int, emp_type int, state int, gender int, born bigint, entry bigint, hire int,
  grade int, surname varchar(4));
INSERT INTO person
SELECT g.seq, g.number, g.name, g.dept,
       310 + (g.dept - 10) + 300 * (g.hk % (FLOOR((@refs - 310 - (g.dept - 10)) / 300) + 1)),
       '', g.position, g.emp_type, g.state, g.gender, g.born, g.entry, g.hire, g.grade, g.surname
FROM (
  SELECT q.seq, CONCAT('HX', LPAD(q.seq, 7, '0')) AS number,
         CONCAT(s.s, SUBSTRING(@given, 1 + CRC32(CONCAT('g', q.seq)) % @given_n, 1),
                IF(CRC32(CONCAT('n', q.seq)) % 10 < 3, '',
                   SUBSTRING(@given, 1 + CRC32(CONCAT('h', q.seq)) % @given_n, 1))) AS name,
         10 + FLOOR(POW((CRC32(CONCAT('d', q.seq)) % 1000000) / 1000000, 2) * 300) AS dept,
         CRC32(CONCAT('k', q.seq)) AS hk,
         1 + CRC32(CONCAT('p', q.seq)) % @refs AS position,
         IF(CRC32(CONCAT('e', q.seq)) % 100 < 90, 1 + CRC32(CONCAT('e', q.seq)) % 5,
            6 + CRC32(CONCAT('e', q.seq)) % 3) AS emp_type,
         IF(CRC32(CONCAT('t', q.seq)) % 100 < 97, 1, 2) AS state,
         1 + CRC32(CONCAT('x', q.seq)) % 2 AS gender,
         @t - 86400 * CAST(8400 + CRC32(CONCAT('b', q.seq)) % 9850 AS SIGNED) AS born,
         @t - 86400 * CAST(CRC32(CONCAT('y', q.seq)) % (370 + CRC32(CONCAT('b', q.seq)) % 9850)
                           AS SIGNED) AS entry,
         1 + (CRC32(CONCAT('c', q.seq)) % 10 = 0) AS hire,
         1 + CRC32(CONCAT('r', q.seq)) % 10 AS grade,
         s.s AS surname
  FROM seq_1_to_$people q
  JOIN surname_slot s ON s.slot = CRC32(CONCAT('s', q.seq)) % @weights) g;
UPDATE person
SET list = CASE CRC32(CONCAT('l', seq)) % 10
             WHEN 9 THEN CONCAT(dept, ',', team, ',', 10 + CRC32(CONCAT('m', seq)) % 300)
             WHEN 0 THEN dept WHEN 1 THEN dept WHEN 2 THEN dept WHEN 3 THEN dept
             ELSE CONCAT(dept, ',', team) END;

INSERT INTO personnel (number, name, hire_class, positionleveles, position, admin_org, company,
  emp_type, deparment, time, eite_time, job_class, position_grade, role, password, state,
  \`key\`, is_admin)
SELECT number, name, hire, position, position, IF(list LIKE '%,%', team, dept),
       2 + (dept - 10) % 8, emp_type, list, entry, entry, 1 + position % 6, grade, '',
       MD5(number), state, 17000000000000 + seq, 1
FROM person;
INSERT INTO personnel_content (number, idcardno, mobilephone, email, gender, birthday, myfolk,
  nativeplace, health, maritalstatus, time, isdoubleworker, isveterans, jobstartdate, entrydate,
  probationperiod, planformaldate, political_outlook, \`key\`)
SELECT number, CONCAT('1101', LPAD(CRC32(CONCAT('i', seq)) % 100000000, 8, '0'),
                      LPAD(seq % 1000000, 6, '0')),
       CONCAT('1', ELT(1 + seq % 4, '38', '39', '58', '86'),
              LPAD(CRC32(CONCAT('m', seq)) % 100000000, 8, '0')),
       CONCAT(LOWER(number), '@example.com'), gender, born, '汉族',
       ELT(1 + seq % 6, '河南', '山东', '四川', '江苏', '河北', '湖南'), 1, 1 + seq % 2, entry,
       2, 2, entry, entry, 3, entry + 86400 * 91, 1 + seq % 3, 17000000000000 + seq
FROM person;
INSERT INTO person_archives (number, name, hire_class, emp_type, company, maindeparment,
  deparment, admin_org, position, job_class, job_id, job_leve, time, eite_time, state,
  \`key\`, is_admin, password, role)
SELECT number, name, hire, emp_type, 2 + (dept - 10) % 8, dept, list,
       IF(list LIKE '%,%', team, dept), position, 1 + position % 6, position, grade, entry,
       entry, state, 17000000000000 + seq, 1, MD5(number), ''
FROM person;
INSERT INTO emergency_contact (number, name, relationship, tel, time, state, \`key\`)
SELECT number, CONCAT(surname, SUBSTRING(@given, 1 + CRC32(CONCAT('f', seq)) % @given_n, 1)),
       ELT(1 + seq % 3, '父亲', '母亲', '配偶'),
       CONCAT('13', LPAD(CRC32(CONCAT('u', seq)) % 1000000000, 9, '0')), entry, 1,
       17000000000000 + seq
FROM person;
INSERT INTO personnel_education (number, education, graduation_school, subject, admission_time,
  graduation_time, time, level, academic_degree, \`key\`)
SELECT number, 5 + seq % 5, ELT(1 + seq % 6, '郑州大学', '山东大学', '四川大学', '南京大学',
                                '河北工业大学', '湖南大学'),
       ELT(1 + seq % 5, '机械工程', '会计学', '计算机科学与技术', '市场营销', '汉语言文学'),
       born + 86400 * 6570, born + 86400 * 8030, entry, 3, 1 + seq % 3, 17000000000000 + seq
FROM person;
INSERT INTO empoweruser (userkey, password, name, addtime)
VALUES ('bench-client', '$(keyed "$password")', 'bench', @t);
SQL
  [ -n "${LEGACY:-}" ] || return 0
  mariadb --no-defaults -h127.0.0.1 -P"$mysql_port" -uhrservice -phrservice hrmaster <<SQL
INSERT INTO worker_man (wm_number, wm_pwd, wm_key, wm_set, wm_hire_set, wm_time, wm_group,
  qywx_key, wx_key)
SELECT CONCAT('HX', LPAD(seq, 7, '0')), MD5(seq), 17000000000000 + seq, 1, 1, 1700000000, 3,
       CONCAT('qy', seq), ''
FROM seq_1_to_$people;
SQL
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN {printf "%.1f", b - a}'; }
# 300000 -> "300 000"
spaced() {
  awk -v n="$1" 'BEGIN {s = sprintf("%d", n); while (s ~ /[0-9]{4}/) sub(/[0-9]{3}($| )/, " &", s)
                        print s}'
}
# 300000 -> "300k"
short() { awk -v n="$1" 'BEGIN {print (n % 1000 == 0) ? n / 1000 "k" : n}'; }

# The median and the p90 (nearest rank) of the numbers on standard input, "median p90".
median_p90() {
  sort -n | awk '{v[NR] = $1} END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    r = int(0.9 * NR); if (r < 0.9 * NR) r++
    printf "%.1f %.1f\n", m, v[r]}'
}

# post ROUTE BODY: one request; prints its milliseconds (curl's total time), answer in $dir/answer.
post() {
  curl -s -o "$dir/answer" -w '%{time_total}' -XPOST "${token_headers[@]}" --data "$2" \
    "http://127.0.0.1:$http_port$1" | awk '{printf "%.3f\n", $1 * 1000}'
}

results="$dir/results"  # name, people, refs, median, p90
: >"$results"
timings="$dir/timings"  # people, refs, generation s, migrate s, scripts run, indexes before, after
: >"$timings"

# staff_list NAME BODY FILTER PEOPLE REFS: RUNS timed requests after WARMUPS; the first answer
# must hold the page the SQL filter (beside in service and state 1) gives.
staff_list() {
  local name="$1" body="$2" filter="$3" people="$4" refs="$5" total page size count i ms
  total="$(bench_sql -N -e "SELECT COUNT(*) FROM personnel p
    WHERE p.emp_type IN (1,2,3,4,5) AND p.state = 1 $filter")"
  page="$(jq '.page' <<<"$body")"
  size="$(jq '.pagesize' <<<"$body")"
  count="$(((total - (page - 1) * size) < 0 ? 0 : (total - (page - 1) * size)))"
  ((count > size)) && count="$size"
  : >"$dir/ms"
  for ((i = 1; i <= warmups + runs; i++)); do
    ms="$(post /staff/stafflist "$body")"
    if ((i == 1)); then
      [ "$(jq -c '[.code, .data.total, .data.count, (.data.list | length)]' "$dir/answer")" = \
        "[0,$total,$count,$count]" ] ||
        die "$name: expected $total in all, $count on the page: $(head -c 300 "$dir/answer")"
    fi
    grep -q '"code":0' "$dir/answer" || die "$name refused: $(head -c 300 "$dir/answer")"
    ((i > warmups)) && echo "$ms" >>"$dir/ms"
  done
  read -r median p90 < <(median_p90 <"$dir/ms")
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$people" "$refs" "$median" "$p90" >>"$results"
  printf '  %-34s median %8.1f ms   p90 %8.1f ms\n' "$name" "$median" "$p90"
}

# push PEOPLE REFS: RUNS pushes of a new person after WARMUPS, each with other units, and a
# position and duty from the upper half of the ids; every push must store its archive row with
# all references resolved.
push() {
  local people="$1" refs="$2" i ms company dept team pos body stored
  local names=(王建国 李秀英 张伟 刘洋 陈静)
  : >"$dir/ms"
  for ((i = 1; i <= warmups + runs; i++)); do
    company=$((2 + i % 8))
    dept=$((10 + (i * 37) % 300))
    team=$((310 + dept - 10))
    pos=$((refs - (i * 7919) % (refs / 2)))
    body="{\"number\":\"TS$(printf '%06d' "$i")\",\"name\":\"${names[i % 5]}\",
\"hiretype\":1,\"emptype\":1,\"company\":\"KO$company\",\"maindepartment\":\"KO$dept\",
\"department\":[\"KO$dept\",\"KO$team\"],\"adminorg\":\"KO$team\",\"position\":\"KP$pos\",
\"jobname\":\"KJ$pos\",\"positiongrade\":3,\"idcardno\":\"110101199001011234\",
\"mobilephone\":\"13800138000\",\"gender\":1,\"birthday\":\"1990-01-01\",\"nation\":\"汉族\",
\"entrydate\":\"2024-03-01\",\"probationperiod\":3,\"isdoubleworker\":2,
\"urgentnameone\":\"王芳\",\"urgentrelationshipone\":\"配偶\",\"urgentmobilephoneone\":\"13900139000\",
\"memberoffamily\":[{\"name\":\"王强\",\"relationship\":\"父亲\",\"mobilephone\":\"13700137000\"}],
\"highestschool\":\"郑州大学\",\"highesteducation\":6,\"highestsubject\":\"会计学\",
\"highestadmissiontime\":\"2008-09-01\",\"highestgraduationtime\":\"2012-07-01\"}"
    ms="$(post /staff/kingdeehr "$body")"
    grep -q '"code":0' "$dir/answer" || die "push refused: $(head -c 300 "$dir/answer")"
    ((i > warmups)) && echo "$ms" >>"$dir/ms"
  done
  stored="$(bench_sql -N -e "SELECT COUNT(*) FROM person_archives WHERE number LIKE 'TS%'
    AND company <> 0 AND maindeparment <> 0 AND admin_org <> 0 AND position <> 0 AND job_id <> 0
    AND deparment LIKE '%,%'")"
  [ "$stored" = "$((warmups + runs))" ] ||
    die "push: $stored of $((warmups + runs)) archive rows stored with their references"
  read -r median p90 < <(median_p90 <"$dir/ms")
  printf '%s\t%s\t%s\t%s\t%s\n' push "$people" "$refs" "$median" "$p90" >>"$results"
  printf '  %-34s median %8.1f ms   p90 %8.1f ms\n' "POST /staff/kingdeehr, new person" "$median" \
    "$p90"
}

# measure PEOPLE REFS LIST: builds the data set, migrates it, starts the service and measures
# the push, and the staff list when LIST is 1.
measure() {
  local people="$1" refs="$2" list="$3" start gen mig before after scripts dept
  echo "$(spaced "$people") people, $(spaced "$refs") references"
  fresh_schemas
  start="$(now)"
  generate "$people" "$refs"
  gen="$(elapsed "$start")"
  before="$(secondary_indexes)"
  start="$(now)"
  "$src/scripts/services" migrate "$dir/services" >"$dir/migrate-$people-$refs.log" 2>&1 ||
    die "$(cat "$dir/migrate-$people-$refs.log")"
  mig="$(elapsed "$start")"
  after="$(secondary_indexes)"
  scripts="$(grep -c '^升级' "$dir/migrate-$people-$refs.log" || true)"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$people" "$refs" "$gen" "$mig" "$scripts" "$before" \
    "$after" >>"$timings"
  echo "  generation $gen s; migrate $mig s, $scripts scripts run, secondary indexes" \
    "(HR/main) $before -> $after"
  # The most common first department of the lists.
  dept="$(bench_sql -N -e "SELECT SUBSTRING_INDEX(deparment, ',', 1) AS d FROM personnel
    GROUP BY d ORDER BY COUNT(*) DESC, d LIMIT 1")"

  bench_service_start "$appkey" 16 64
  bench_token bench-client "$password"
  if [ "$list" = 1 ]; then
    staff_list "stafflist page 3" '{"page":3,"pagesize":10}' "" "$people" "$refs"
    staff_list "stafflist page 1000" '{"page":1000,"pagesize":10}' "" "$people" "$refs"
    staff_list "stafflist name 王 page 1000" '{"page":1000,"pagesize":10,"name":"王"}' \
      "AND p.name LIKE '%王%'" "$people" "$refs"
    staff_list "stafflist department page 3" \
      "{\"page\":3,\"pagesize\":10,\"deparment\":\"$dept\"}" \
      "AND FIND_IN_SET('$dept', p.deparment)" "$people" "$refs"
  fi
  push "$people" "$refs"
  kill "$service_pid"
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
  service_pids=()
}

echo "people $sizes; references $refs_low (and $refs_high at $push_people people);" \
  "$runs runs after $warmups warm-ups"
for people in $sizes; do
  measure "$people" "$refs_low" 1
done
[[ " $sizes " == *" $push_people "* ]] || measure "$push_people" "$refs_low" 0
measure "$push_people" "$refs_high" 0

# cell NAME PEOPLE REFS: "median / p90".
cell() {
  awk -F'\t' -v n="$1" -v p="$2" -v r="$3" '$1 == n && $2 == p && $3 == r {print $4 " / " $5}' \
    "$results"
}
ratio() {
  awk -F'\t' -v n="$1" -v p1="$2" -v r1="$3" -v p2="$4" -v r2="$5" '
    $1 == n && $2 == p1 && $3 == r1 {a = $4}
    $1 == n && $2 == p2 && $3 == r2 {b = $4}
    END {printf "%.2f", b / a}' "$results"
}
missed=0
verdicts=()
# verdict WHAT RATIO TARGET
verdict() {
  if awk -v r="$2" -v t="$3" 'BEGIN {exit !(r <= t)}'; then
    verdicts+=("PASS $1: ${2}x (target within ${3}x)")
  else
    verdicts+=("FAIL $1: ${2}x (target within ${3}x)")
    missed=1
  fi
}

echo
echo "Milliseconds per request, median / p90 of $runs, one at a time," \
  "$(spaced "$refs_low") references:"
echo
header="| route |"
rule="|---|"
for people in $sizes; do
  header+=" $(spaced "$people") people |"
  rule+="---:|"
done
echo "$header ratio $(short "$largest")/$(short "$smallest") |"
echo "$rule---:|"
for name in "stafflist page 3" "stafflist page 1000" "stafflist name 王 page 1000" \
  "stafflist department page 3"; do
  row="| POST /staff/$name |"
  for people in $sizes; do row+=" $(cell "$name" "$people" "$refs_low") |"; done
  r="$(ratio "$name" "$smallest" "$refs_low" "$largest" "$refs_low")"
  echo "$row $r |"
  verdict "POST /staff/$name, $(spaced "$largest") against $(spaced "$smallest") people" "$r" 2
done

echo
echo "| POST /staff/kingdeehr, new person | from | to | ratio |"
echo "|---|---:|---:|---:|"
r="$(ratio push "$smallest" "$refs_low" "$largest" "$refs_low")"
echo "| $(spaced "$smallest") → $(spaced "$largest") people ($(spaced "$refs_low") references) |" \
  "$(cell push "$smallest" "$refs_low") | $(cell push "$largest" "$refs_low") | $r |"
verdict "push, $(spaced "$largest") against $(spaced "$smallest") people" "$r" 1.5
r="$(ratio push "$push_people" "$refs_low" "$push_people" "$refs_high")"
echo "| $(spaced "$refs_low") → $(spaced "$refs_high") references" \
  "($(spaced "$push_people") people) |" \
  "$(cell push "$push_people" "$refs_low") | $(cell push "$push_people" "$refs_high") | $r |"
verdict "push, $(spaced "$refs_high") against $(spaced "$refs_low") references" "$r" 1.5

echo
echo "| people | references | generation s | migrate s | scripts run |" \
  "secondary indexes (HR/main) |"
echo "|---:|---:|---:|---:|---:|---:|"
while IFS=$'\t' read -r p r g m n b a; do
  echo "| $(spaced "$p") | $(spaced "$r") | $g | $m | $n | $b → $a |"
done <"$timings"

echo
printf '%s\n' "${verdicts[@]}"
[ -z "${STRICT:-}" ] || [ "$missed" = 0 ]
