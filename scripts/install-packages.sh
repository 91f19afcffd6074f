#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the program need.
# Quick when everything is there already: apt is only called for what is missing.
set -euo pipefail

packages=(
    cmake g++ ninja-build pkg-config
    qt6-base-dev libqt6sql6-psql libqt6sql6-odbc qtkeychain-qt6-dev libsecret-1-0
    mdbtools mdbtools-dev
    unixodbc-dev odbc-postgresql libsqliteodbc postgresql-15
    gnome-keyring dbus-daemon
    xvfb xauth fonts-dejavu-core locales time
    python3 python3-sqlglot
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-upgrade "${missing[@]}"
