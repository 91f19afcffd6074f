# Sourced by the demo command, the screenshot script and the test that runs the program: the
# demo's source file and settings, a private Secret Service, a private X server, and the real
# key and mouse input that imports the demo file through quorvel5's window.
#
# Needs QUORVEL_ROOT (the source tree) and QUORVEL_BUILD (its build folder).

DEMO_PROFILE=demo
DEMO_OPERADORA=Telefônica
# Extensions of the demo rows of ramais, and one that is not registered (a line in log.txt).
DEMO_RAMAIS=2200,2202,3000,2201
DEMO_ROWS=300

# A password for one run's throwaway database; never written into a file.
demo_random_password() {
    od -An -N18 -tx1 /dev/urandom | tr -d ' \n'
}

# The source file: a table Chamadas of DEMO_ROWS call records, every value filled in.
demo_make_file() {
    "$QUORVEL_BUILD/tests/jet4_writer/make_test_mdb" "$1" "$DEMO_ROWS" \
        --ramais "$DEMO_RAMAIS" --no-nulls >/dev/null
}

# demo_write_settings FOLDER USER PASSWORD DATABASE: quorvel.ini and the demo profile beside
# the program, the password into the credential store of the session bus.
demo_write_settings() {
    local folder=$1 user=$2 password=$3 database=$4
    printf '[default]\r\ndebugar=0\r\nConta_Fatura=Fatura\r\n' > "$folder/quorvel.ini"
    printf '%s\n' "$password" | "$QUORVEL_BUILD/tests/editions/make_demo_profile" \
        "$folder" "$DEMO_PROFILE" "$user" "$database" "$DEMO_OPERADORA"
}

# A private session bus with an unlocked throwaway keyring: the program's credential store
# for this run only; nothing reaches the desktop's own keyring. Sets DBUS_SESSION_BUS_ADDRESS.
demo_start_keyring() {
    local dir=$1
    mkdir -p "$dir/data" && mkdir -m 700 -p "$dir/runtime"
    local address
    address=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=3 \
        3>"$dir/dbus.pid")
    DEMO_DBUS_PID=$(cat "$dir/dbus.pid")
    export DBUS_SESSION_BUS_ADDRESS=$address
    # The daemon ends with its bus.
    printf %s "$(demo_random_password)" | XDG_DATA_HOME=$dir/data XDG_RUNTIME_DIR=$dir/runtime \
        gnome-keyring-daemon --unlock --components=secrets >/dev/null
}

# The stop functions run from traps under `set -e`: nothing in them may fail.
demo_stop_keyring() {
    if [ -n "${DEMO_DBUS_PID:-}" ]; then
        kill "$DEMO_DBUS_PID" 2>/dev/null || true
    fi
    DEMO_DBUS_PID=
}

# A private X server at 96 dots per inch on a free display, with its own access cookie.
# Sets DISPLAY and XAUTHORITY. -noreset: by default the server resets whenever its last client
# leaves, and a program connecting during that reset (while xdotool polls) is turned away.
demo_start_xvfb() {
    local dir=$1
    mkdir -p "$dir"
    local cookie
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    # A cookie for any display number: the server picks its number itself (-displayfd).
    echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31  0010 $cookie" |
        xauth -q -f "$dir/Xauthority" nmerge - 2>/dev/null
    Xvfb -displayfd 3 -auth "$dir/Xauthority" -nolisten tcp -noreset -screen 0 1280x800x24 \
        -dpi 96 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
    DEMO_XVFB_PID=$!
    local attempt
    for attempt in $(seq 100); do
        [ -s "$dir/display" ] && break
        kill -0 "$DEMO_XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ ! -s "$dir/display" ]; then
        cat "$dir/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=:$(cat "$dir/display") XAUTHORITY=$dir/Xauthority
    unset WAYLAND_DISPLAY
    # Ready when a client gets in with the cookie.
    for attempt in $(seq 100); do
        xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "the X server on $DISPLAY takes no clients" >&2
    cat "$dir/xvfb.log" >&2
    return 1
}

demo_stop_xvfb() {
    if [ -n "${DEMO_XVFB_PID:-}" ]; then
        kill "$DEMO_XVFB_PID" 2>/dev/null || true
        wait "$DEMO_XVFB_PID" 2>/dev/null || true
    fi
    DEMO_XVFB_PID=
}

# The id of the visible window with exactly this caption, waiting for it to appear.
demo_find_window() {
    local caption=$1 attempt id
    for attempt in $(seq 150); do
        id=$(xdotool search --onlyvisible --name "^$caption\$" 2>/dev/null | head -n 1) || true
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    echo "no window \"$caption\" appeared" >&2
    return 1
}

demo_wait_window_closed() {
    local caption=$1 attempt
    for attempt in $(seq 150); do
        xdotool search --onlyvisible --name "^$caption\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    echo "window \"$caption\" did not close" >&2
    return 1
}

# demo_click WINDOW CONTROL: a left click in the middle of a control of quorvel5's window,
# placed by the window's own table of controls (window_controls prints it).
demo_click() {
    local window=$1 control=$2 name left top width height
    while read -r name left top width height; do
        if [ "$name" = "$control" ]; then
            xdotool mousemove --window "$window" --sync $((left + width / 2)) \
                $((top + height / 2)) click 1
            sleep 0.3
            return 0
        fi
    done < <("$QUORVEL_BUILD/tests/editions/window_controls")
    echo "no control $control in the window's table" >&2
    return 1
}

# demo_type TEXT: typed on the keyboard into whatever has the focus.
demo_type() {
    xdotool type --delay 20 -- "$1"
    sleep 0.2
}

# demo_choose WINDOW COMBO N: chooses the Nth item (from 1) of a drop-down list. A click gives
# it the focus and opens its list, Escape closes that list again (which highlights whatever
# lies under the mouse), and the keys Home and Down choose the item.
demo_choose() {
    local window=$1 combo=$2 item=$3
    demo_click "$window" "$combo"
    xdotool key Escape
    sleep 0.2
    xdotool key Home
    local step
    for step in $(seq 2 "$item"); do
        xdotool key Down
    done
    sleep 0.3
}

# demo_import WINDOW FILE: what an operator does for the demo: opens the profile, picks the
# file with the chooser, chooses the bill type, the client and the decimal point, and
# presses "Importar".
demo_import() {
    local window=$1 file=$2
    demo_click "$window" Text5
    demo_type "$DEMO_PROFILE"
    demo_click "$window" Command5 # Abrir: fields, lists from the database, the operator
    sleep 1.5
    demo_click "$window" Command3 # "...": the file chooser
    local chooser
    chooser=$(demo_find_window "Abrir arquivo")
    xdotool windowfocus --sync "$chooser"
    demo_type "$file"
    xdotool key Return
    demo_wait_window_closed "Abrir arquivo"
    # The first click after the chooser closes only brings the window back: give it one on
    # the bare window, between the frames.
    xdotool mousemove --window "$window" --sync 181 5 click 1
    sleep 0.3
    demo_choose "$window" Combo2 1 # Tipo: the first bill type
    demo_choose "$window" Combo3 1 # Cliente: the first client
    demo_choose "$window" Combo4 2 # "Utilizar ponto": the billing database reads 12.34
    demo_click "$window" Command2  # Importar
}

# One value from the billing database that PGHOST, PGPORT, PGUSER, PGPASSWORD and PGDATABASE
# name.
demo_sql() {
    psql -XAtq -v ON_ERROR_STOP=1 -c "$1"
}

# demo_wait_imported PROGRAM-PID WINDOW SHOT-PREFIX: waits until every record of the demo file
# is in cdrs with the run tag cleared, which completion does last. When a message box opens
# instead, or the run does not end, saves the box or the window as SHOT-PREFIX-*.png and
# fails.
demo_wait_imported() {
    local program=$1 window=$2 shot=$3 attempt title box
    for attempt in $(seq 600); do
        if ! kill -0 "$program" 2>/dev/null; then
            echo "the program ended during the import" >&2
            return 1
        fi
        [ "$(demo_sql "select count(*) from cdrs where coalesce(RML_ULT_COMPARTILHAMENTO, '') = ''")" = "$DEMO_ROWS" ] &&
            return 0
        for title in Erro quorvel; do
            # xdotool matches names in any case: the window "Quorvel" itself is no box.
            box=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null |
                grep -vxF "$window" | head -n 1) || true
            if [ -n "$box" ]; then
                "$QUORVEL_BUILD/tests/editions/x11_window" grab "$box" "$shot-message.png" || true
                echo "a message box \"$title\" opened instead: $shot-message.png" >&2
                return 1
            fi
        done
        sleep 0.1
    done
    "$QUORVEL_BUILD/tests/editions/x11_window" grab "$window" "$shot-window.png" || true
    echo "the import did not complete in 60 s: $(demo_sql 'select count(*) from cdrs') rows" \
        "in cdrs; the window: $shot-window.png" >&2
    return 1
}
