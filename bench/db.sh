#!/usr/bin/env bash
# GetCont by primary key through our layer vs the same SELECT from mariadb-slap (text
# protocol; it has no prepared mode) at the same concurrency, on a private MariaDB.
# Usage: bench/db.sh [BUILD_DIR]   (env: CONCURRENCY=8 QUERIES=50000 HR_MYSQL_PORT=3395)
set -euo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$src/build}"
concurrency="${CONCURRENCY:-8}"
queries="${QUERIES:-50000}"
port="${HR_MYSQL_PORT:-3395}"
dir="$(mktemp -d /tmp/hrbench-db.XXXXXX)"
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
trap '"$src/scripts/services" stop "$dir" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT

cmake --build "$build" --target bench_db_getcont >/dev/null
HR_MYSQL_PORT="$port" HR_REDIS_PORT="$((port + 1))" "$src/scripts/services" start "$dir" >/dev/null
mariadb --no-defaults -h127.0.0.1 -P"$port" -uhrservice -phrservice hrdb -e \
  "INSERT INTO administrative_organization (id, number, name, superior_sun) VALUES (1, 'B1', 'bench', '')"

sql="SELECT * FROM administrative_organization WHERE (id = 1) ORDER BY id LIMIT 1"
slap_out="$(mariadb-slap --no-defaults -h127.0.0.1 -P"$port" -uhrservice -phrservice \
  --create-schema=hrdb --query="$sql" --concurrency="$concurrency" \
  --number-of-queries="$queries" --iterations=1)"
slap="$(awk '/Average number of seconds to run all queries/ {print $(NF-1)}' <<<"$slap_out")"
ours="$("$build/bench_db_getcont" "$port" hrdb "$concurrency" "$queries")"
awk -v o="$ours" -v s="$slap" -v n="$queries" -v c="$concurrency" 'BEGIN {
  printf "GetCont by id, %d queries, concurrency %d\n", n, c
  printf "  ours:         %.3f s  (%.0f q/s)\n", o, n / o
  printf "  mariadb-slap: %.3f s  (%.0f q/s)\n", s, n / s
  printf "  ratio ours/slap (time): %.2f\n", o / s
}'
report_row "GetCont by id, MySQL layer alone ($concurrency conns)" "$(awk -v o="$ours" -v n="$queries" 'BEGIN {print n / o}')" \
  "mariadb-slap, same SELECT" "$(awk -v s="$slap" -v n="$queries" 'BEGIN {print n / s}')" -
