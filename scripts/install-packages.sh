#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the program need.
# Quick when everything is there already: apt is only called for what is missing.
#
# PostgreSQL 15 is installed for its programs only: the tests and the demo start servers of
# their own in temporary folders. Installing postgresql-15 on Debian would also create and
# start a system-wide "main" cluster on port 5432, enabled at boot; that is switched off for
# the install (and only for it), and clusters the machine already has are left alone.
set -euo pipefail

packages=(
    cmake g++ ninja-build pkg-config clang clang-tidy clang-format
    qt6-base-dev libqt6sql6-psql libqt6sql6-odbc qtkeychain-qt6-dev libsecret-1-0
    qt6-translations-l10n
    mdbtools mdbtools-dev
    libpq-dev unixodbc-dev odbc-postgresql libsqliteodbc postgresql-15
    gnome-keyring dbus-daemon dbus-bin
    xvfb xauth xdotool at-spi2-core python3-dbus fonts-dejavu-core fonts-dejavu-extra locales time
    python3 python3-sqlglot openssl
    dpkg-dev lintian desktop-file-utils
    gcovr
)

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
    # Said before sudo asks for a password, so the operator knows what it is for.
    echo "Missing Debian packages: ${missing[*]}"
    echo "Installing them as root through sudo (apt-get); sudo may ask for your password."
fi

# postgresql-common reads every *.conf of this folder after createcluster.conf, so a file of
# our own there overrides create_main_cluster without editing the machine's configuration.
createcluster_dir=/etc/postgresql-common/createcluster.d
no_main_cluster=$createcluster_dir/zz-quorvel-install-no-main-cluster.conf
main_cluster_config=/etc/postgresql/15/main/postgresql.conf
had_main_cluster=yes
remove_no_main_cluster() {
    "${as_root[@]}" rm -f "$no_main_cluster"
}
if ! installed postgresql-15; then
    [ -e "$main_cluster_config" ] || had_main_cluster=no
    trap remove_no_main_cluster EXIT
    "${as_root[@]}" mkdir -p "$createcluster_dir"
    printf '%s\n' '# Written by the Quorvel package install for its duration; removed afterwards.' \
        'create_main_cluster = false' | "${as_root[@]}" tee "$no_main_cluster" >/dev/null
fi

echo "Installing: ${missing[*]}"
# Another apt on the machine (an unattended upgrade, a second build) holds the lock for a
# while: wait for it instead of failing at once.
apt_wait=(-o DPkg::Lock::Timeout=600)
"${as_root[@]}" apt-get "${apt_wait[@]}" update
# Only what is listed: recommended packages would bring services nobody asked for (sysstat
# and its timers come with postgresql-15).
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get "${apt_wait[@]}" install -y --no-upgrade \
    --no-install-recommends "${missing[@]}"

# A configuration that ignores the folder above (one edited by hand without its include_dir
# line) would still have made a main cluster: drop the one this install made, never another.
if [ "$had_main_cluster" = no ] && [ -e "$main_cluster_config" ]; then
    echo "Removing the PostgreSQL 15 main cluster that the install created."
    "${as_root[@]}" pg_dropcluster --stop 15 main
fi
