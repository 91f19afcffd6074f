#!/usr/bin/env bash
# A whole import of N synthetic call records (100000 by default) into a throwaway PostgreSQL:
# with the statement log off and on, beside a bare Qt SQL baseline that sends the same
# statements with the same values, and the same statements through the program's database
# layer with each count result kept alive. Prints records per second, the ratio to the
# baseline and the peak memory of each. Run after scripts/build.sh:
#   bench/import_run.sh [ROWS]
set -euo pipefail
rows="${1:-100000}"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
work="$(mktemp -d /tmp/quorvel-bench.XXXXXX)"
chmod 755 "$work"
. "$root/scripts/test-postgres.sh"
trap 'stop_test_postgres "$work/postgres"; rm -rf "$work"' EXIT

"$build/tests/jet4_writer/make_test_mdb" --no-nulls --ramais 2200,2202,3000,2201 \
    "$work/chamadas.mdb" "$rows" >/dev/null
start_test_postgres "$work/postgres"
create_billing_databases quorvel quorvel-bench quorvel_template quorvel_billing "$root"
export QUORVEL_BENCH_PASSWORD=quorvel-bench

declare -A rate
for mode in baseline kept import import-log; do
    psql -q -v ON_ERROR_STOP=1 -c "create database bench_${mode//-/_} template quorvel_template owner quorvel"
    /usr/bin/time -v -o "$work/time.txt" "$build/bench/bench_import_run" "$mode" "$work/chamadas.mdb" \
        "postgresql://127.0.0.1:$PG_PORT/bench_${mode//-/_}" quorvel | tee "$work/out.txt"
    rate[$mode]=$(sed -nE 's/.* ([0-9]+) records\/s$/\1/p' "$work/out.txt")
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    echo "    peak memory $((peak / 1024)) MB; ratio to baseline $(awk -v a="${rate[$mode]}" -v b="${rate[baseline]}" 'BEGIN {printf "%.2f", a / b}')"
done

# The same import through quorvel5's window on a private X server (window_run.cpp).
psql -q -v ON_ERROR_STOP=1 -c "create database bench_window template quorvel_template owner quorvel"
xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" "$build/bench/bench_window_run" "$work/chamadas.mdb" \
    "postgresql://127.0.0.1:$PG_PORT/bench_window" quorvel | tee "$work/out.txt"
echo "    ratio to the headless import $(sed -nE 's/.* ([0-9]+) records\/s$/\1/p' "$work/out.txt" | awk -v b="${rate[import]}" '{printf "%.2f", $1 / b}')"
