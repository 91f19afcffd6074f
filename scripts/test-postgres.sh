# Sourced by the test and demo commands: a throwaway PostgreSQL 15 server on a free loopback
# port, with its own data folder, fsync off and password authentication over TCP.
# start_test_postgres DIR [SERVER_OPTIONS] sets PG_PORT and exports PGHOST/PGPORT/PGUSER/
# PGPASSWORD for the superuser; SERVER_OPTIONS ("-c fsync=on ...") override the defaults.
# stop_test_postgres DIR stops it (call it from a trap).

PG_BIN=/usr/lib/postgresql/15/bin
PG_SUPERUSER=postgres
PG_SUPERUSER_PASSWORD=throwaway-superuser

# As root the server runs as the unprivileged postgres user; otherwise as the caller.
as_server_user() {
    if [ "$(id -u)" -eq 0 ]; then
        (cd / && runuser -u postgres -- "$@")
    else
        "$@"
    fi
}

free_port() {
    local port
    for port in $(shuf -i 20000-60000 -n 50); do
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    echo "no free port found" >&2
    return 1
}

start_test_postgres() {
    local dir=$1 options=${2:-}
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
    chmod 700 "$dir"
    printf '%s\n' "$PG_SUPERUSER_PASSWORD" > "$dir/pwfile"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/pwfile"
    as_server_user "$PG_BIN/initdb" -D "$dir/data" -U "$PG_SUPERUSER" -A scram-sha-256 \
        --pwfile="$dir/pwfile" -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; return 1; }
    local attempt
    for attempt in 1 2 3; do
        PG_PORT=$(free_port)
        if as_server_user "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
            -o "-p $PG_PORT -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200 $options" \
            start >/dev/null; then
            export PGHOST=127.0.0.1 PGPORT=$PG_PORT PGUSER=$PG_SUPERUSER
            export PGPASSWORD=$PG_SUPERUSER_PASSWORD PGDATABASE=postgres
            return 0
        fi
    done
    cat "$dir/server.log" >&2
    return 1
}

stop_test_postgres() {
    local dir=$1
    [ -d "$dir/data" ] && as_server_user "$PG_BIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1
    return 0
}

# The billing role, a template database holding the billing schema and reference rows (tests
# copy it for every case that writes), and one copy of it for the cases that only read.
create_billing_databases() {
    local role=$1 password=$2 template=$3 database=$4 root=$5
    psql -q -v ON_ERROR_STOP=1 <<SQL
create role $role login createdb createrole password '$password';
create database $template owner $role;
SQL
    PGUSER=$role PGPASSWORD=$password psql -q -v ON_ERROR_STOP=1 -d "$template" \
        -f "$root/schema/postgresql.sql" -f "$root/schema/reference_rows.sql"
    psql -q -v ON_ERROR_STOP=1 -c "create database $database template $template owner $role"
}
