#!/usr/bin/env bash
# Installs what the build needs (Debian packages, only the missing ones),
# configures and builds KIRO with its runtime tree in build/bin.
# Safe to run again: a machine that has everything skips straight to an
# incremental build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${KIRO_BUILD_DIR:-$ROOT/build}"

# unixodbc-dev, odbc-mdbtools, libsqliteodbc, pxlib-dev: the import wizard reads ODBC data
# sources, Access databases and legacy Paradox tables (the tests use the SQLite ODBC driver).
# libuemf-dev: the stand-in TORVA writes its curves (WMF, EMF) with it.
# postgresql and libpq-dev: project databases on a server; the engine's tests start a private server.
# cups and cups-client: printing goes through lp, and the print tests start a
# private cupsd of their own (tests/support/PrivateCups) with a raw queue.
PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-pdf-dev qt6-svg-dev libgl-dev
    desktop-file-utils appstream xdotool
    libwmf-bin emf2svg cups cups-client libuemf-dev
    libwmf-dev libemf2svg-dev fonts-urw-base35
    libsqlite3-dev sqlite3 libpq-dev postgresql
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    xvfb xauth
    libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui libreoffice-draw-nogui
    libzip-dev libpugixml-dev poppler-utils fonts-liberation2 xdg-utils python3
    libcurl4-openssl-dev qtkeychain-qt6-dev python3-aiosmtpd openssl
    unixodbc-dev odbc-mdbtools mdbtools libsqliteodbc pxlib-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    SUDO=""
    if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

GENERATOR=()
if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
    GENERATOR=(-G Ninja)
fi
cmake -S "$ROOT" -B "$BUILD_DIR" "${GENERATOR[@]}" -DCMAKE_BUILD_TYPE="${KIRO_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
