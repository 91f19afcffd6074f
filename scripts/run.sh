#!/usr/bin/env bash
# The first run: installs what is missing, builds, and starts the full edition quorvel5 on a
# demonstration. It starts a throwaway PostgreSQL 15 server on a free loopback port with the
# billing schema and the demo reference rows, writes a demo source file of call records, and
# puts a demo profile and quorvel.ini beside the program (build/src), the profile's password
# into a throwaway keyring of a private session bus. When the window closes, the server, the
# keyring and the demo file go again. Without a display it imports the demo file through the
# program's command line instead, and says how to see the window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ -z "${DISPLAY:-}" ]; then
    cat <<'TEXT'
No X display is set (DISPLAY), so quorvel5's window cannot be shown. After installing and
building what is missing (a few minutes the first time), this demo imports the demo file
through quorvel5's command line instead, checks it with --verificar, and then says how to
see the window on a virtual X server.

TEXT
fi
scripts/install-packages.sh
scripts/build.sh

QUORVEL_ROOT=$root
QUORVEL_BUILD=$root/build
. scripts/test-postgres.sh
. scripts/demo-common.sh
work=$(mktemp -d /tmp/quorvel-demo.XXXXXX)
chmod 755 "$work"
cleanup() {
    demo_stop_keyring
    stop_test_postgres "$work/postgres"
    rm -rf "$work"
    echo "The demo database server is stopped and its files are removed."
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "Starting a throwaway PostgreSQL 15 server with the billing schema and the demo rows..."
PG_SUPERUSER_PASSWORD=$(demo_random_password)
start_test_postgres "$work/postgres"
password=$(demo_random_password)
create_billing_databases quorvel_demo "$password" quorvel_demo_template quorvel_demo "$root"
unset PGHOST PGPORT PGUSER PGPASSWORD PGDATABASE

mkdir -p "$work/files"
file=$work/files/chamadas.mdb
demo_make_file "$file"
# A runtime folder of this run only, as the desktop would give one (the keyring's is its own).
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
demo_start_keyring "$work/keyring"
demo_write_settings "$QUORVEL_BUILD/src" quorvel_demo "$password" \
    "postgresql://127.0.0.1:$PG_PORT/quorvel_demo"

if [ -z "${DISPLAY:-}" ]; then
    program=$QUORVEL_BUILD/src/quorvel5
    cat <<TEXT

quorvel5 imports the demo file through its command line, with the demo profile, the first
bill type and client, and the cost's decimal point:
  build/src/quorvel5 --perfil $DEMO_PROFILE --arquivo $file \\
      --tipo Fixo --cliente "Cliente Exemplo" --separador ponto
TEXT
    status=0
    "$program" --perfil "$DEMO_PROFILE" --arquivo "$file" --tipo Fixo \
        --cliente "Cliente Exemplo" --separador ponto || status=$?
    echo "Exit status $status (0: completed). build/src/log.txt notes the unregistered extension."
    echo
    echo "The same file checked again with --verificar, which writes nothing: the bill is now"
    echo "registered, so a second import would ask first (exit status 4 when the answer is No)."
    "$program" --perfil "$DEMO_PROFILE" --arquivo "$file" --tipo Fixo \
        --cliente "Cliente Exemplo" --separador ponto --verificar || true
    # A display number that no X server of this machine holds now (no socket, no lock file).
    display=99
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    cat <<TEXT

To see the window, run this command on a virtual X server with a display number of its own
($display is free now) and its access cookie in a file that other programs can use:
    xvfb-run -n $display -f /tmp/quorvel-demo.xauth -s '-screen 0 1280x800x24 -dpi 96' scripts/run.sh
From another shell, point a screenshot tool or xdotool at that display:
    DISPLAY=:$display XAUTHORITY=/tmp/quorvel-demo.xauth xdotool search --name '^Quorvel\$'
Ctrl+C ends it there. scripts/demo-screenshot.sh shows the window after a demo import as a
PNG file.
TEXT
    exit "$status"
fi

cat <<TEXT

quorvel5 starts now. In its window:
  1. Type  $DEMO_PROFILE  into the field of the frame "Configurações" and press "Abrir": the
     connection and the column names fill in, the lists come from the database and the
     operator "$DEMO_OPERADORA" is selected.
  2. Press "..." and open chamadas.mdb (the chooser starts in its folder):
         $file
     It holds a table Chamadas of $DEMO_ROWS call records, most of them from extensions that
     the billing database knows.
  3. Choose a "Tipo", a "Cliente" and "Utilizar ponto" (the cost's decimal point).
  4. Press "Importar". The status line counts the records up to "Importação concluída";
     build/src/log.txt notes the one extension that is not registered.
The database is postgresql://127.0.0.1:$PG_PORT/quorvel_demo (user quorvel_demo); the
profile's password is in a keyring of this run only. Profiles saved now are kept in
build/src, their passwords are not. Close the window to stop the demo.

TEXT
status=0
(cd "$work/files" && "$QUORVEL_BUILD/src/quorvel5") || status=$?
exit "$status"
