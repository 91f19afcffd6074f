#!/usr/bin/env bash
# Makes the README's screenshot: quorvel5 on a private X server after a completed import of
# the demo file, driven by real key and mouse input the way the program's own test drives it,
# against a throwaway billing database. Writes docs/quorvel5-demo.png (or the file given).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
output=$(realpath -m "${1:-docs/quorvel5-demo.png}")

scripts/install-packages.sh
scripts/build.sh

QUORVEL_ROOT=$root
QUORVEL_BUILD=$root/build
. scripts/test-postgres.sh
. scripts/demo-common.sh
work=$(mktemp -d /tmp/quorvel.XXXXXX)
chmod 755 "$work"
program=
cleanup() {
    if [ -n "$program" ]; then
        kill "$program" 2>/dev/null || true
    fi
    demo_stop_xvfb
    demo_stop_keyring
    stop_test_postgres "$work/postgres"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

PG_SUPERUSER_PASSWORD=$(demo_random_password)
start_test_postgres "$work/postgres"
password=$(demo_random_password)
create_billing_databases quorvel_demo "$password" quorvel_demo_template quorvel_demo "$root"
export PGUSER=quorvel_demo PGPASSWORD=$password PGDATABASE=quorvel_demo

# The program runs from a folder of its own; the file's path is short enough to show whole.
mkdir -p "$work/program"
cp "$QUORVEL_BUILD/src/quorvel5" "$work/program/"
file=$work/chamadas.mdb
demo_make_file "$file"
demo_start_keyring "$work/keyring"
demo_write_settings "$work/program" quorvel_demo "$password" \
    "postgresql://127.0.0.1:$PG_PORT/quorvel_demo"

demo_start_xvfb "$work/x"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset XDG_CURRENT_DESKTOP QT_QPA_PLATFORMTHEME
(cd "$work" && QT_QPA_PLATFORM=xcb exec "$work/program/quorvel5") &
program=$!
window=$(demo_find_window Quorvel)
demo_import "$window" "$file"
demo_wait_imported "$program" "$window" "$work/failed" || {
    cp "$work"/failed-*.png "$(dirname "$output")/" 2>/dev/null || true
    exit 1
}
# The mouse off the window, and a moment for the last paint of the status line.
xdotool mousemove 0 0
sleep 1
mkdir -p "$(dirname "$output")"
"$QUORVEL_BUILD/tests/editions/x11_window" grab "$window" "$output"
echo "wrote $output ($(stat -c %s "$output") bytes)"
