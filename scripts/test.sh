#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds with g++ and with clang, starts a
# throwaway PostgreSQL server with the billing schema, a private ODBC configuration and a
# private Secret Service, runs every test of both builds with ctest (the clang build adds
# clang-tidy), and stops the server on every way out.
# QUORVEL_CTEST_ARGS adds options to ctest (say "-R import_ -E package_install") for a subset.
# QUORVEL_TEST_BUILDS lists the builds as folder:compiler ("build:g++ build-clang:clang++"
# unless told; scripts/coverage.sh passes its own).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-packages.sh
# g++ into build/, and the same tree under clang into build-clang/, where the clang-tidy
# checks run.
builds=${QUORVEL_TEST_BUILDS:-build:g++ build-clang:clang++}
build_dirs=()
for build in $builds; do
    scripts/build.sh "${build%%:*}" "${build#*:}"
    build_dirs+=("${build%%:*}")
done
export QUORVEL_TEST_BUILD_DIRS="${build_dirs[*]}"

work=$(mktemp -d /tmp/quorvel-test.XXXXXX)
chmod 755 "$work"
. scripts/test-postgres.sh
cleanup() {
    stop_test_postgres "$work/postgres"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_test_postgres "$work/postgres"
export QUORVEL_TEST_PG_HOST=127.0.0.1 QUORVEL_TEST_PG_PORT=$PG_PORT
export QUORVEL_TEST_PG_USER=quorvel QUORVEL_TEST_PG_PASSWORD=quorvel-test
export QUORVEL_TEST_PG_TEMPLATE=quorvel_template QUORVEL_TEST_PG_DATABASE=quorvel_billing
create_billing_databases "$QUORVEL_TEST_PG_USER" "$QUORVEL_TEST_PG_PASSWORD" \
    "$QUORVEL_TEST_PG_TEMPLATE" "$QUORVEL_TEST_PG_DATABASE" "$root"
unset PGHOST PGPORT PGUSER PGPASSWORD PGDATABASE

# ODBC through psqlODBC, configured in private files rather than /etc.
mkdir -p "$work/odbc"
cat > "$work/odbc/odbcinst.ini" <<INI
[PostgreSQL Unicode]
Driver=$(dpkg -L odbc-postgresql | grep '/psqlodbcw.so$' | head -n 1)

[SQLite3]
Driver=$(dpkg -L libsqliteodbc | grep '/libsqlite3odbc.so$' | head -n 1)
INI
cat > "$work/odbc/odbc.ini" <<INI
[quorvel_test]
Driver=PostgreSQL Unicode
Servername=127.0.0.1
Port=$PG_PORT
Database=$QUORVEL_TEST_PG_DATABASE

[quorvel_other_dbms]
Driver=SQLite3
Database=$work/odbc/other.sqlite
INI
export ODBCSYSINI=$work/odbc ODBCINI=$work/odbc/odbc.ini QUORVEL_TEST_ODBC_DSN=quorvel_test
# A data source of a database kind the billing connection must refuse.
export QUORVEL_TEST_ODBC_OTHER_DSN=quorvel_other_dbms

# A private session bus with an unlocked keyring for the credential-store tests.
export XDG_DATA_HOME=$work/xdg-data XDG_RUNTIME_DIR=$work/xdg-runtime
mkdir -p "$XDG_DATA_HOME" && mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
dbus-run-session -- bash -c '
    printf %s throwaway-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    status=0
    for dir in $QUORVEL_TEST_BUILD_DIRS; do
        echo "== ctest in $dir"
        (cd "$dir" && ctest --output-on-failure --parallel "$(nproc)" ${QUORVEL_CTEST_ARGS:-}) \
            || status=1
    done
    exit $status
'
