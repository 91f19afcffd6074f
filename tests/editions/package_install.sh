#!/usr/bin/env bash
# The Debian package end to end: scripts/package.sh builds it (and runs lintian and
# desktop-file-validate on it); every dependency it declares must be installed on this
# machine; dpkg installs it into a throwaway root, where the installed quorvel5 gives its
# version, finds the settings prepared beside it in the operator's ~/.config/quorvel,
# verifies and imports the demo file against the test server; dpkg removes it again and no
# file of it is left.
#
# Usage: package_install.sh SOURCE-TREE BUILD-FOLDER. Needs the test server (QUORVEL_TEST_PG_*)
# and the session bus with an unlocked keyring that scripts/test.sh starts.
set -euo pipefail
# dpkg runs ldconfig and start-stop-daemon from the system folders, which Debian's default
# PATH of a user who is not root lacks.
export PATH=$PATH:/usr/sbin:/sbin
QUORVEL_ROOT=$1
QUORVEL_BUILD=$2
. "$QUORVEL_ROOT/scripts/demo-common.sh"
DEMO_PROFILE=pacote_demo # the test session's keyring is shared with the other tests

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d /tmp/quorvel-package.XXXXXX)
database=quorvel_package_$$
export PGHOST=$QUORVEL_TEST_PG_HOST PGPORT=$QUORVEL_TEST_PG_PORT
export PGUSER=$QUORVEL_TEST_PG_USER PGPASSWORD=$QUORVEL_TEST_PG_PASSWORD PGDATABASE=$database
cleanup() {
    psql -Xq -d postgres -c "drop database if exists $database with (force)" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

deb=$(QUORVEL_BUILD=$QUORVEL_BUILD "$QUORVEL_ROOT/scripts/package.sh" "$work/package" | tail -n 1)
[ -f "$deb" ] || fail "scripts/package.sh made no package"
echo "built and checked $(basename "$deb")"

# Every dependency, with its version, is satisfied here.
IFS=',' read -ra dependencies <<<"$(dpkg-deb -f "$deb" Depends)"
for dependency in "${dependencies[@]}"; do
    satisfied=no
    IFS='|' read -ra alternatives <<<"$dependency"
    for alternative in "${alternatives[@]}"; do
        read -r name relation version <<<"$(echo "$alternative" | tr -d '()')"
        installed=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null) || continue
        case $installed in "install ok installed "*) ;; *) continue ;; esac
        if [ -z "${relation:-}" ] ||
            dpkg --compare-versions "${installed##* }" "$relation" "$version"; then
            satisfied=yes
        fi
    done
    [ "$satisfied" = yes ] || fail "dependency not installed here:$dependency"
done
echo "its ${#dependencies[@]} dependencies are installed on this machine"

# A throwaway root with a dpkg database of its own.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# Its dependencies are this machine's (checked above), not the root's: dpkg is told so, and
# what it says about them goes to a file that a failure shows.
in_root() {
    dpkg --root="$root" --log="$work/dpkg.log" --force-not-root --force-depends "$@" \
        >"$work/dpkg.out" 2>&1 || {
        cat "$work/dpkg.out" >&2
        fail "dpkg $*"
    }
}
in_root -i "$deb"
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' quorvel)" = \
    "install ok installed" ] || fail "the package is not installed in the throwaway root"
# Each program with its desktop entry, whose icon is installed under the name it gives.
for name in quorvel5 quorvel; do
    [ -x "$root/usr/bin/$name" ] || fail "no /usr/bin/$name"
    entry=$root/usr/share/applications/$name.desktop
    grep -qx "Exec=$name" "$entry" && grep -qx "Icon=$name" "$entry" ||
        fail "$name.desktop does not start $name with its icon"
    [ -s "$root/usr/share/icons/hicolor/scalable/apps/$name.svg" ] || fail "no icon $name.svg"
done
program=$root/usr/bin/quorvel5
[ "$("$program" --version)" = "quorvel5 $(dpkg-deb -f "$deb" Version)" ] ||
    fail "quorvel5 --version: $("$program" --version)"

# An administrator prepared quorvel.ini and a profile beside the installed program; the
# operator's first start carries them over to ~/.config/quorvel.
psql -Xq -v ON_ERROR_STOP=1 -d postgres \
    -c "create database $database template $QUORVEL_TEST_PG_TEMPLATE"
mkdir -p "$work/files" "$work/home"
file=$work/files/chamadas.mdb
demo_make_file "$file"
demo_write_settings "$root/usr/bin" "$QUORVEL_TEST_PG_USER" "$QUORVEL_TEST_PG_PASSWORD" \
    "postgresql://$QUORVEL_TEST_PG_HOST:$QUORVEL_TEST_PG_PORT/$database"
as_operator() {
    (cd "$work/files" && env -u XDG_CONFIG_HOME HOME="$work/home" "$@")
}
bill=(--tipo Fixo --cliente "Cliente Exemplo" --separador ponto)
status=0
report=$(as_operator "$program" --perfil "$DEMO_PROFILE" --arquivo "$file" "${bill[@]}" \
    --verificar) || status=$?
[ "$status" = 0 ] || fail "--verificar ended with $status: $report"
for line in "Registros: $DEMO_ROWS" "Seriam importados: $DEMO_ROWS" \
    "Conta: ainda não cadastrada"; do
    grep -qxF "$line" <<<"$report" || fail "--verificar did not say \"$line\": $report"
done
settings=$work/home/.config/quorvel
[ -f "$settings/quorvel.ini" ] && [ -f "$settings/$DEMO_PROFILE.ini" ] ||
    fail "the settings beside the program were not carried over to $settings"
[ ! -e "$settings/log.txt" ] || fail "--verificar wrote log.txt"
[ "$(psql -XAtq -c 'select count(*) from cdrs')" = 0 ] || fail "--verificar wrote to cdrs"
echo "the installed quorvel5 verified the demo file with the settings in ~/.config/quorvel"

as_operator "$program" --perfil "$DEMO_PROFILE" --arquivo "$file" "${bill[@]}" >/dev/null ||
    fail "the import with the installed quorvel5 failed"
[ "$(psql -XAtq -c 'select count(*) from cdrs')" = "$DEMO_ROWS" ] || fail "rows in cdrs"
[ -f "$settings/log.txt" ] && [ ! -e "$root/usr/bin/log.txt" ] ||
    fail "the run log is not in the operator's folder"
echo "and imported it, its run log in ~/.config/quorvel"

# Set up for cron as README says, without a window: a profile saved on the command line with
# its password in the operator's password file, then a run in cron's environment (no session
# bus, no keyring, a bare PATH).
[ -f "$root/usr/share/doc/quorvel/examples/quorvel.ini" ] || fail "no example quorvel.ini"
as_cron() {
    (cd "$work/files" && env -i HOME="$work/home" PATH=/usr/bin:/bin "$@")
}
# A key of the carried-over profile (Windows-1252, CR LF) as the terminal's UTF-8 text.
key() {
    LC_ALL=C sed -n "s/^$1=//p" "$settings/$DEMO_PROFILE.ini" | tr -d '\r' |
        iconv -f WINDOWS-1252 -t UTF-8
}
printf '%s\n' "$QUORVEL_TEST_PG_PASSWORD" | as_cron "$program" --salvar-perfil cron_demo \
    --userid "$(key User)" --database "$(key Database)" --tabela "$(key Tabela)" \
    --numerob "$(key Chamado)" --ramal "$(key Chamador)" --data-de-inicio "$(key Data_inicio)" \
    --hora-de-inicio "$(key Hora_inicio)" --duracao "$(key Duracao)" \
    --custo-da-chamada "$(key Custo)" --duracao-esta-em Segundos --operadora "$(key Operadora)" \
    --senha-na-entrada --senha-em-arquivo >/dev/null || fail "--salvar-perfil under cron"
[ "$(stat -c %a "$settings/senhas")" = 600 ] || fail "the password file is not 0600"
! grep -q "$QUORVEL_TEST_PG_PASSWORD" "$settings/cron_demo.ini" ||
    fail "the profile holds the password"
status=0
said=$(as_cron "$program" --perfil cron_demo --arquivo "$file" "${bill[@]}" --nao 2>&1) ||
    status=$?
[ "$status" = 4 ] || fail "the cron run of a registered bill ended with $status, not 4: $said"
as_cron "$program" --perfil cron_demo --arquivo "$file" "${bill[@]}" --sim >/dev/null ||
    fail "the cron run with --sim failed"
[ "$(psql -XAtq -c 'select count(*) from cdrs')" = "$((2 * DEMO_ROWS))" ] || fail "cron rows"
echo "and, set up without a window, imported it again in cron's environment"

in_root -r quorvel
left=()
while read -r path; do
    path=${path#.}
    [ -f "$root$path" ] && left+=("$path")
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
[ ${#left[@]} -eq 0 ] || fail "files left after removing the package: ${left[*]}"
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' quorvel 2>/dev/null)" != \
    "install ok installed" ] || fail "the package is still installed"
echo "removed: no file of the package is left"
