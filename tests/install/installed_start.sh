#!/usr/bin/env bash
# Makes the Debian package, unpacks it into a scratch root (dpkg -x) and
# starts KIRO there the way the desktop menu does, as a user whose home has
# never seen KIRO, on a virtual X server of its own:
#
# - the package declares the libraries and programs KIRO needs;
# - the menu entry and the metainfo pass their validators, the icon is there
#   in every theme size;
# - the menu entry's command reaches the logon dialog, the logon opens the
#   databases copied into the user's data folder;
# - a second KIRO on the same data is turned away with a message;
# - a second start, also from a shell, keeps what the user changed;
# - the installed runtime tree is never written to.
#
#   installed_start.sh <build folder>
set -euo pipefail

BUILD="$(cd "$1" && pwd)"
WORK="$(mktemp -d)"
XVFB_PID=""
KIRO_PID=""
cleanup() {
    local rc=$?
    if [[ -n "$KIRO_PID" ]]; then kill "$KIRO_PID" 2>/dev/null || true; fi
    if [[ -n "$XVFB_PID" ]]; then kill "$XVFB_PID" 2>/dev/null || true; fi
    if ((rc != 0)); then
        echo "--- KIRO's output:"
        cat "$WORK"/kiro*.log 2>/dev/null || true
    fi
    rm -rf "$WORK"
    exit "$rc"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

ROOT="$WORK/root"
(cd "$WORK" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/package" >/dev/null) ||
    fail "cpack could not make the package"
DEB="$(ls "$WORK"/package/kiro_*.deb)"
depends="$(dpkg-deb -f "$DEB" Depends)"
for needed in libqt6widgets6 libqt6pdf6 libsqlite3-0 qt6-qpa-plugins libreoffice-writer xdg-utils; do
    [[ "$depends" == *"$needed"* ]] || fail "the package does not depend on $needed: $depends"
done
dpkg -x "$DEB" "$ROOT"
SHARE="$ROOT/usr/share"
DESKTOP="$SHARE/applications/example.zek.kiro.desktop"
METAINFO="$SHARE/metainfo/example.zek.kiro.metainfo.xml"

desktop-file-validate "$DESKTOP" || fail "the menu entry does not validate"
appstreamcli validate --no-net "$METAINFO" >/dev/null || fail "the metainfo does not validate"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")"
grep -q "<release version=\"$version\"" "$METAINFO" || fail "the metainfo names no release $version"
icon="$(sed -n 's/^Icon=//p' "$DESKTOP")"
for n in 16 24 32 48 64 128 256; do
    [[ -s "$SHARE/icons/hicolor/${n}x${n}/apps/$icon.png" ]] || fail "no ${n}x${n} icon"
done

fingerprint() { (cd "$SHARE/kiro" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
fingerprint >"$WORK/shared.before"
chmod -R a-w "$SHARE/kiro"

# A virtual X server on a display nobody uses.
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 100); do [[ -s "$WORK/display" ]] && break; sleep 0.1; done
[[ -s "$WORK/display" ]] || fail "the X server did not start"
export DISPLAY=":$(cat "$WORK/display")"
unset QT_QPA_PLATFORM XDG_DATA_HOME XDG_CONFIG_HOME

# A new user, started from somewhere that is no start directory.
export HOME="$WORK/home"
mkdir -p "$HOME/Desktop"
DATA="$HOME/.local/share/kiro"
EXEC_LINE="$(sed -n 's/^Exec=//p' "$DESKTOP")"
start_from_menu() { # <log name> [command line, the menu entry's by default]
    local log="$1"
    shift
    local command=("$@")
    ((${#command[@]})) || command=($EXEC_LINE)
    (cd "$HOME/Desktop" && PATH="$ROOT/usr/bin:$PATH" exec "${command[@]}") >"$WORK/$log.log" 2>&1 &
}
wait_for_window() { # <xdotool search criteria...>; prints the window
    local w=""
    for _ in $(seq 600); do
        w="$(xdotool search --onlyvisible "$@" 2>/dev/null | head -1 || true)"
        [[ -n "$w" ]] && { echo "$w"; return 0; }
        sleep 0.1
    done
    fail "no window $*"
}
wait_for_exit() { # <pid>
    for _ in $(seq 300); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
    fail "KIRO did not end"
}
press() { # <window> <keys...>
    local w="$1"
    shift
    xdotool windowfocus --sync "$w" 2>/dev/null || true
    xdotool "$@"
}
log_on() {
    local w
    w="$(wait_for_window --name '^Logon to KIRO$')"
    press "$w" key ctrl+a
    press "$w" type --delay 30 DEMO
    press "$w" key Return
    w="$(wait_for_window --name "^ZEK - KIRO : \[$DATA/Projects/\]$")"
}
quit() {
    local w
    w="$(wait_for_window --name '^ZEK - KIRO')"
    press "$w" key alt+x
    wait_for_exit "$KIRO_PID"
    KIRO_PID=""
}

# First start: the logon dialog, then the databases of the data folder.
start_from_menu kiro1
KIRO_PID=$!
log_on
# The first start proposes TORVA's options, then the DOV options; each
# opens by itself until it has been closed once.
w="$(wait_for_window --name '^Options - TORVA$')"
press "$w" key Escape
w="$(wait_for_window --name '^Options - DOV$')"
press "$w" key Escape
for key in System Language Address Projects ExtProds ExtComplex Spares; do
    grep -qx "$key=$DATA/[A-Za-z]*/" "$DATA/KIRO.INI" || fail "KIRO.INI does not point $key at the data folder"
done

# A second KIRO on the same data says so and ends.
start_from_menu kiro2
SECOND=$!
w="$(wait_for_window --pid "$SECOND")"
press "$w" key Return
wait_for_exit "$SECOND"
set +e
wait "$SECOND"
second_rc=$?
set -e
((second_rc != 0)) || fail "the second KIRO did not stop"
quit

# What the user changed survives the next start, here from a shell in a
# folder that is no start directory: that finds the user's data too.
sqlite3 "$DATA/Projects/database.sqlite" "UPDATE Projects SET Name = 'Kept by the user' WHERE rowid = 1"
start_from_menu kiro3 kiro
KIRO_PID=$!
log_on
quit
kept="$(sqlite3 "$DATA/Projects/database.sqlite" "SELECT Name FROM Projects WHERE rowid = 1")"
[[ "$kept" == "Kept by the user" ]] || fail "the user's project was replaced: '$kept'"

chmod -R u+w "$SHARE/kiro"
fingerprint >"$WORK/shared.after"
cmp -s "$WORK/shared.before" "$WORK/shared.after" || fail "the installed runtime tree was written to"
[[ -z "$(ls -A "$HOME/Desktop")" ]] || fail "KIRO wrote into the folder it was started from"
echo "installed KIRO started from the menu on the user's data"
