#!/usr/bin/env bash
# Runs a test binary beside a second throwaway PostgreSQL server that has SSL on (a
# self-signed certificate made here) and a connection limit of 6 with 3 slots reserved for
# the superuser, so that a test can fill it. Exports QUORVEL_TEST_SSL_PG_PORT, the port of
# that server, and QUORVEL_TEST_SSL_PG_USER/_PASSWORD, a role without superuser rights.
# The server is stopped on every way out.
set -euo pipefail
binary=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
# The main test server's superuser settings must not leak into this server's commands.
unset PGHOST PGPORT PGUSER PGPASSWORD PGDATABASE
source "$root/scripts/test-postgres.sh"

work=$(mktemp -d)
trap 'stop_test_postgres "$work/pg"; rm -rf "$work"' EXIT
chmod 755 "$work" # the server user enters it
mkdir -p "$work/pg"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
    -keyout "$work/pg/server.key" -out "$work/pg/server.crt" >/dev/null 2>&1
chmod 600 "$work/pg/server.key"
[ "$(id -u)" -eq 0 ] && chown postgres: "$work/pg/server.key" "$work/pg/server.crt"
start_test_postgres "$work/pg" "-c ssl=on -c ssl_cert_file=$work/pg/server.crt \
    -c ssl_key_file=$work/pg/server.key -c max_connections=6 -c superuser_reserved_connections=3"
psql -q -v ON_ERROR_STOP=1 -c "create role quorvel_ssl login password 'ssl-test'"

export QUORVEL_TEST_SSL_PG_PORT=$PG_PORT
export QUORVEL_TEST_SSL_PG_USER=quorvel_ssl QUORVEL_TEST_SSL_PG_PASSWORD=ssl-test
export QUORVEL_TEST_SSL_PG_SUPERUSER=$PGUSER QUORVEL_TEST_SSL_PG_SUPERUSER_PASSWORD=$PGPASSWORD
unset PGHOST PGPORT PGUSER PGPASSWORD PGDATABASE
"$binary"
