#!/usr/bin/env bash
# The built quorvel5 itself, under a private X server, driven by real key and mouse input as
# an operator drives it: it opens the demo profile, picks the demo file with the file
# chooser, chooses the bill type, the client and the decimal point and presses "Importar".
# Then the rows in the billing database and the run log beside the program are checked
# against the file, and the window is closed as a window manager closes it.
#
# Usage: program_quorvel5.sh SOURCE-TREE BUILD-FOLDER. Needs the test server
# (QUORVEL_TEST_PG_*) and the session bus with an unlocked keyring that scripts/test.sh
# starts.
set -euo pipefail
QUORVEL_ROOT=$1
QUORVEL_BUILD=$2
. "$QUORVEL_ROOT/scripts/demo-common.sh"
# The test session's keyring is shared with the other tests: a profile name of its own.
DEMO_PROFILE=programa_demo

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d /tmp/quorvel-program.XXXXXX)
database=quorvel_program_$$
program=
export PGHOST=$QUORVEL_TEST_PG_HOST PGPORT=$QUORVEL_TEST_PG_PORT
export PGUSER=$QUORVEL_TEST_PG_USER PGPASSWORD=$QUORVEL_TEST_PG_PASSWORD PGDATABASE=$database
cleanup() {
    if [ -n "$program" ]; then
        kill "$program" 2>/dev/null || true
    fi
    demo_stop_xvfb
    psql -Xq -d postgres -c "drop database if exists $database with (force)" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

sql() {
    demo_sql "$1"
}

psql -Xq -v ON_ERROR_STOP=1 -d postgres \
    -c "create database $database template $QUORVEL_TEST_PG_TEMPLATE"

# The program runs from a folder of its own, where it finds its settings and writes its log.
mkdir -p "$work/program" "$work/files"
cp "$QUORVEL_BUILD/src/quorvel5" "$work/program/"
file=$work/files/chamadas.mdb
demo_make_file "$file"
demo_write_settings "$work/program" "$QUORVEL_TEST_PG_USER" "$QUORVEL_TEST_PG_PASSWORD" \
    "postgresql://$QUORVEL_TEST_PG_HOST:$QUORVEL_TEST_PG_PORT/$database"

demo_start_xvfb "$work/x"
unset XDG_CURRENT_DESKTOP QT_QPA_PLATFORMTHEME
(cd "$work/files" && QT_QPA_PLATFORM=xcb exec "$work/program/quorvel5") &
program=$!
window=$(demo_find_window Quorvel) || {
    cat "$work/x/xvfb.log" >&2
    fail "the program showed no window"
}
demo_import "$window" "$file"

demo_wait_imported "$program" "$window" "$QUORVEL_BUILD/program_quorvel5" ||
    fail "the import through the window did not complete"
echo "imported $DEMO_ROWS call records through the window"

# What the file holds, as mdbtools reads it.
export_column() {
    mdb-export -H -Q -T '%Y-%m-%d' "$file" Chamadas | cut -d, -f"$1"
}
[ "$(sql "select count(*) from cdrs where RML_ULT_COMPARTILHAMENTO <> ''")" = 0 ] ||
    fail "call records keep the run tag"

# Per extension: as many records as the file has; registered ones with their group.
expected=$(export_column 2 | sort | uniq -c | awk '{print $2 "|" $1}')
actual=$(sql "select RML_NUMERO_A, count(*) from cdrs group by RML_NUMERO_A order by 1")
[ "$expected" = "$actual" ] || fail "records per extension: $actual instead of $expected"
[ "$(sql "select count(*) from cdrs where RML_NUMERO_A = '2201' and GRP_CODIGO is null")" = \
    "$(sql "select count(*) from cdrs where RML_NUMERO_A = '2201'")" ] ||
    fail "an unregistered extension got a group"
[ "$(sql "select count(*) from cdrs where RML_NUMERO_A <> '2201' and GRP_CODIGO is null")" = 0 ] ||
    fail "registered extensions without their group"

# The costs as they stand in the file, with the decimal point chosen in the window.
expected_cost=$(export_column 6 | awk '{ total += $1 } END { printf "%.4f", total }')
actual_cost=$(sql "select sum(VALOR_CDR) from cdrs")
[ "$expected_cost" = "$actual_cost" ] || fail "total cost $actual_cost instead of $expected_cost"
expected_seconds=$(export_column 5 | awk '{ total += $1 } END { print total }')
actual_seconds=$(sql "select round(sum(extract(epoch from DATA_FIM - DATA_INICIO))) from cdrs")
[ "$expected_seconds" = "$actual_seconds" ] ||
    fail "total duration $actual_seconds s instead of $expected_seconds s"

# The call type named after Conta_Fatura and the operator, on every record; one bill header
# over the file's period, holding the run tag.
[ "$(sql "select count(*) from cdrs c join tipos_ligacao_teste t on t.codigo = c.CODIGO_TIPO_LIGACAO where t.descricao = 'Fatura $DEMO_OPERADORA'")" = "$DEMO_ROWS" ] ||
    fail "records without the call type \"Fatura $DEMO_OPERADORA\""
first_day=$(export_column 3 | sort | head -n 1)
last_day=$(export_column 3 | sort | tail -n 1)
header=$(sql "select to_char(DATA_INICIO, 'YYYY-MM-DD'), to_char(DATA_FIM, 'YYYY-MM-DD'), Arquivo like '%chamadas.mdb', length(CONTA_ROUTE) from contas_telefonicas")
[ "$header" = "$first_day|$last_day|t|14" ] || fail "bill header: $header"

# The run log beside the program notes the unregistered extension once (sorted records).
notes=$(iconv -f WINDOWS-1252 -t UTF-8 "$work/program/log.txt" | grep -c 'Ramal 2201 não está cadastrado' || true)
[ "$notes" = 1 ] || fail "log.txt notes extension 2201 $notes times"

# Closing the window ends the program.
"$QUORVEL_BUILD/tests/editions/x11_window" close "$window"
for attempt in $(seq 100); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$program" 2>/dev/null; then
    fail "the program did not end when its window was closed"
fi
status=0
wait "$program" || status=$?
program=
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "checked cdrs, contas_telefonicas and log.txt; the program ended with its window"
