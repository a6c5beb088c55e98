#!/usr/bin/env bash
# Runs every benchmark of bench/ one after the other and prints one table: route, throughput,
# its floor at equal work (nginx for the HTTP path, the same SQL issued by mariadb-slap for
# database-backed routes, a public read by key for the token check), the ratio, and the target
# ratio where there is one. Each benchmark's own report goes to a log folder, kept.
# Usage: bench/report.sh [BUILD_DIR]   (env: BENCHES="http db getcont_route token org positions
#   staff sync soak" to pick some; QUICK=1 for short runs; REPORT_LOGS=DIR; METRICS=off for the
#   service without its request counts; METRICS=both for GET / with and without them, side by
#   side in alternating rounds, the other benchmarks with them)
set -uo pipefail
src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$src/build}" && pwd)"
benches="${BENCHES:-http db getcont_route token org positions staff sync soak}"
logs="${REPORT_LOGS:-$(mktemp -d /tmp/hrbench-report.XXXXXX)}"
mkdir -p "$logs"
export HR_BENCH_REPORT="$logs/rows.tsv"
: >"$HR_BENCH_REPORT"
if [ -n "${QUICK:-}" ]; then
  export DURATION=3s ROUNDS=1 CONCURRENCIES=32 QUERIES=30000 SETS=200 PAIRS=4000 SIZES=5000
fi

failed=()
for b in $benches; do
  echo "report: running bench/$b.sh (log: $logs/$b.log)"
  start=$SECONDS
  if [ "$b" = soak ]; then
    # The soak counts its own steady-state throughput; its duration is in seconds.
    env ${QUICK:+DURATION=20 WARMUP=5} "$src/bench/soak.sh" "$build" >"$logs/$b.log" 2>&1
  else
    "$src/bench/$b.sh" "$build" >"$logs/$b.log" 2>&1
  fi || failed+=("$b")
  echo "report: bench/$b.sh took $((SECONDS - start)) s"
done

echo
awk -F'\t' '
  function num(x) { return x == "-" ? "-" : sprintf("%.0f", x) }
  BEGIN {
    printf "| %s | %s | %s | %s | %s | %s |\n", "route", "per second", "floor", "floor per second", "ratio", "target"
    print "|---|---:|---|---:|---:|---:|"
  }
  {
    ratio = ($4 == "-" || $4 + 0 == 0) ? "-" : sprintf("%.2f", $2 / $4)
    printf "| %s | %s | %s | %s | %s | %s |\n", $1, num($2), $3, num($4), ratio, $5
  }' "$HR_BENCH_REPORT" | tee "$logs/table.md"
grep -h '^  steady:\|^  restart:' "$logs/soak.log" 2>/dev/null | sed 's/^  /soak /'
[ ${#failed[@]} -eq 0 ] || { echo "report: failed: ${failed[*]} (see $logs)"; exit 1; }
