#!/usr/bin/env bash
# The built quorvel5 itself, under a private X server, driven by real key and mouse input as
# an operator drives it: it opens the demo profile, picks the demo file with the file
# chooser, chooses the bill type, the client and the decimal point and presses "Importar".
# Then the rows in the billing database and the run log beside the program are checked
# against the file. Pressing "Importar" again asks about the bill already loaded, and closing
# the window during a long run asks whether to undo it: both questions, and their buttons in
# Qt's Portuguese texts, are read through the accessibility bus as a screen reader reads
# them; Enter answers No, and Yes to the second undoes the run and ends the program. The status
# line is read as a screen reader reads it (its text during and after a run, its changes), and
# a run whose billing connection is cut shows its error box there. Last, the
# program starts again at a scale of 1.5, must lie wholly on the 1280-pixel screen, and ends
# when its window is closed as a window manager closes it.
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
# The accessibility bus, as a screen reader has it, before the program starts: the buttons'
# texts are read through it.
accessible=(/usr/bin/python3 "$QUORVEL_ROOT/tests/editions/accessible_tree.py")
"${accessible[@]}" enable
# No locale at all, as on a fresh install: Qt's own texts must still be Portuguese.
(cd "$work/files" && exec env -u LANG -u LC_ALL -u LANGUAGE QT_QPA_PLATFORM=xcb \
    "$work/program/quorvel5") &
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

# What a screen reader finds of a message box: its text and its buttons.
# (The tree is read again for a while: the box may still be joining it.)
box_says() {
    local text=$1 tree attempt
    for attempt in $(seq 25); do
        tree=$("${accessible[@]}") || fail "the accessibility tree cannot be read"
        if grep -qxF "label	$text" <<<"$tree" && grep -qxF "push button	Sim" <<<"$tree" &&
            grep -qxF "push button	Não" <<<"$tree"; then
            return 0
        fi
        sleep 0.2
    done
    fail "no box reads \"$text\" with the buttons Sim and Não: $(grep -E '^(label|push button)' <<<"$tree")"
}
press_button() {
    local attempt
    for attempt in $(seq 25); do
        "${accessible[@]}" press "$1" 2>/dev/null && return 0
        sleep 0.2
    done
    fail "the button $1 could not be pressed"
}
# The question box titled "quorvel": xdotool matches names in any case, so the window
# "Quorvel" itself is left out.
question_box() {
    xdotool search --onlyvisible --name '^quorvel$' 2>/dev/null | grep -vxF "$window" | head -n 1 || true
}
wait_box() {
    local attempt
    for attempt in $(seq 150); do
        box=$(question_box)
        [ -n "$box" ] && return 0
        sleep 0.1
    done
    fail "no question box opened"
}
# A key typed into the box, as the operator types it (the box has the keyboard focus).
press_in_box() {
    xdotool windowfocus --sync "$box"
    xdotool key "$1"
}
wait_box_closed() {
    local attempt
    for attempt in $(seq 150); do
        [ -z "$(question_box)" ] && return 0
        sleep 0.1
    done
    fail "the question box stayed open"
}

# What a screen reader reads once the run has ended: the status line's whole summary, through
# its text; and every control it names has a name of its own.
status_name="Situação da importação"
summary=$("${accessible[@]}" text "$status_name") || fail "the status line cannot be read"
[[ "$summary" == "Importação concluída: $DEMO_ROWS registros importados, "*" não importados, "*"." ]] ||
    fail "the status line reads \"$summary\""
tree=$("${accessible[@]}")
grep -qxF "status bar	$status_name" <<<"$tree" || fail "no status bar named \"$status_name\""
named=$("${accessible[@]}" window Quorvel |
    grep -E '^(push button|radio button|text|combo box|status bar|progress bar)	')
[ "$(wc -l <<<"$named")" -gt 20 ] || fail "the window's controls are not on the accessibility bus: $named"
twice=$(cut -f2 <<<"$named" | sort | uniq -d)
[ -z "$twice" ] || fail "names read for more than one control: $twice"
! grep -qE '^(push button|radio button|text|combo box)	$' <<<"$named" || fail "a control without a name"
echo "the status line reads the whole summary; every control has a name of its own"

# The same file again: the question about a bill already loaded, in Qt's Portuguese, and a
# stray Enter answers No.
demo_click "$window" Command2
wait_box
box_says "Esta conta já foi cadastrada, deseja prosseguir?"
press_in_box Return
wait_box_closed
sleep 0.5
[ "$(sql "select count(*) from cdrs")" = "$DEMO_ROWS" ] ||
    fail "Enter on the question loaded the bill again"
echo "the bill's question reads Sim and Não, and Enter answered No"

# The file chooser in Qt's Portuguese too: "Abrir" (besides the window's own) and "Cancelar".
demo_click "$window" Command3
chooser=$(demo_find_window "Abrir arquivo") || fail "the file chooser did not open"
tree=$("${accessible[@]}")
[ "$(grep -cxF "push button	Abrir" <<<"$tree")" = 2 ] && grep -qxF "push button	Cancelar" <<<"$tree" ||
    fail "the chooser's buttons do not read Abrir and Cancelar: $(grep 'push button' <<<"$tree")"
xdotool windowfocus --sync "$chooser"
xdotool key Escape
demo_wait_window_closed "Abrir arquivo" || fail "Escape did not close the file chooser"
xdotool mousemove --window "$window" --sync 181 5 click 1 # the window back in front
sleep 0.3
echo "the file chooser reads Abrir and Cancelar"

# A long run closed midway: the window asks first; No goes on with the run, Yes undoes it and
# the program ends.
long_file=$work/files/longa.mdb
# Long enough to be still loading after the status line was listened to for two seconds.
long_rows=200000
"$QUORVEL_BUILD/tests/jet4_writer/make_test_mdb" "$long_file" "$long_rows" --ramais "$DEMO_RAMAIS" \
    --no-nulls >/dev/null
sql "delete from contas_telefonicas" >/dev/null
demo_click "$window" Text4
xdotool key ctrl+a
demo_type "$long_file"
demo_click "$window" Command2
loaded() {
    sql "select count(*) from cdrs"
}
wait_more_than() {
    local rows=$1 attempt
    for attempt in $(seq 300); do
        [ "$(loaded)" -gt "$rows" ] && return 0
        sleep 0.1
    done
    fail "the long run loaded no records beyond $rows"
}
wait_more_than "$DEMO_ROWS"
# During the run the status line reads the run's progress, and a screen reader hears it
# change at the pace of the repaint (about 30 times a second), not at every record.
during=$("${accessible[@]}" text "$status_name")
[[ "$during" =~ ^Importado\ registro\ [0-9]+\ de\ $long_rows$ ]] ||
    fail "during the run the status line reads \"$during\""
"${accessible[@]}" changes "$status_name" 2 >"$work/changes.txt"
heard=$(grep -cE $'^[0-9]+\tImportado registro [0-9]+ de '"$long_rows"'$' "$work/changes.txt" || true)
[ "$heard" -ge 5 ] && [ "$heard" -le 75 ] ||
    fail "$heard changes of the status line heard in 2 s: $(head -c 600 "$work/changes.txt")"
echo "during the run the status line reads \"$during\"; $heard changes heard in 2 s"
"$QUORVEL_BUILD/tests/editions/x11_window" close "$window"
wait_box
box_says "Desfazer a importação em andamento?"
press_in_box Return # No, the default
wait_box_closed
kill -0 "$program" 2>/dev/null || fail "the program ended although the run was to go on"
rows_after_no=$(loaded)
wait_more_than "$rows_after_no"
echo "closing during the run asked first; No went on with the run"

# The billing connection cut midway: the run is undone, and the error box, a dialog on the
# accessibility bus, says what became of the rows written.
sql "select count(pg_terminate_backend(pid)) from pg_stat_activity where datname = '$database' and pid <> pg_backend_pid() and backend_type = 'client backend'" >/dev/null
for attempt in $(seq 300); do
    tree=$("${accessible[@]}")
    grep -qxF "alert message	Erro" <<<"$tree" && break
    sleep 0.1
done
grep -qxF "alert message	Erro" <<<"$tree" || fail "no error box on the accessibility bus after the cut"
grep -qE '^Os [0-9.]+ registros já gravados foram removidos\. A conta cadastrada por esta importação também foi removida\.$' <<<"$tree" ||
    fail "the error box does not say what became of the rows: $(grep -A8 -F 'alert message	Erro' <<<"$tree")"
removed=$(grep -oE '^Os [0-9.]+ registros' <<<"$tree")
press_button OK
[ "$(loaded)" = "$DEMO_ROWS" ] || fail "the cut run left $(loaded) rows in cdrs"
[ "$(sql "select count(*) from contas_telefonicas")" = 0 ] || fail "the cut run's bill header stayed"
echo "the cut run was undone; its box says: $removed já gravados foram removidos"

# Once more, to close the window during the run and answer Yes.
sleep 0.3
demo_click "$window" Command2
wait_more_than "$DEMO_ROWS"
"$QUORVEL_BUILD/tests/editions/x11_window" close "$window"
wait_box
press_button Sim
for attempt in $(seq 300); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
! kill -0 "$program" 2>/dev/null || fail "the program did not end after Yes"
status=0
wait "$program" || status=$?
program=
[ "$status" = 0 ] || fail "the program ended with status $status"
[ "$(loaded)" = "$DEMO_ROWS" ] || fail "Yes left $(loaded) rows in cdrs, not the first run's $DEMO_ROWS"
[ "$(sql "select count(*) from contas_telefonicas")" = 0 ] || fail "the long run's bill header stayed"
echo "Yes undid the long run and the program ended"

# Started again at a scale of 1.5, as for large text: on a screen of 1280 pixels the table's
# place would push the window off the screen, so it moves just enough to lie wholly on it.
(cd "$work/files" && QT_SCALE_FACTOR=1.5 QT_QPA_PLATFORM=xcb exec "$work/program/quorvel5") &
program=$!
window=$(demo_find_window Quorvel) || fail "the program showed no window at a scale of 1.5"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1280 ] && [ $((Y + HEIGHT)) -le 800 ] ||
    fail "at a scale of 1.5 the window lies at $X,$Y ${WIDTH}x$HEIGHT, off the 1280x800 screen"
echo "at a scale of 1.5 the window lies at $X,$Y ${WIDTH}x$HEIGHT, on the screen"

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

# The compact edition at a scale of 2: its table is bigger than the screen, so the window is
# cut to the screen and its controls scroll; a screen reader finds each by a name of its own.
cp "$QUORVEL_BUILD/src/quorvel" "$work/program/"
(cd "$work/files" && QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=xcb exec "$work/program/quorvel") &
program=$!
window=$(demo_find_window Quorvel) || fail "quorvel showed no window at a scale of 2"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1280 ] && [ $((Y + HEIGHT)) -le 800 ] ||
    fail "at a scale of 2 quorvel lies at $X,$Y ${WIDTH}x$HEIGHT, off the 1280x800 screen"
for attempt in $(seq 25); do
    named=$("${accessible[@]}" window Quorvel |
        grep -E '^(push button|radio button|text|combo box|status bar|progress bar|scroll bar)	' || true)
    [ "$(wc -l <<<"$named")" -gt 20 ] && break
    sleep 0.2
done
grep -q '^scroll bar' <<<"$named" || fail "quorvel at a scale of 2 has no scroll bar: $named"
twice=$(grep -v '^scroll bar' <<<"$named" | cut -f2 | sort | uniq -d)
[ -z "$twice" ] || fail "quorvel: names read for more than one control: $twice"
"$QUORVEL_BUILD/tests/editions/x11_window" close "$window"
status=0
wait "$program" || status=$?
program=
[ "$status" = 0 ] || fail "quorvel ended with status $status"
echo "at a scale of 2 quorvel lies at $X,$Y ${WIDTH}x$HEIGHT with scroll bars; its names are its own"
