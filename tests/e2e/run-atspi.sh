#!/usr/bin/env bash
# Starts the real Sablewick window on an X server, a D-Bus session bus and an
# accessibility bus of the test's own, and reads it with a real AT-SPI client,
# as a screen reader would (atspi-client.py).
#
#     run-atspi.sh SABLEWICK
#
# Needs Xvfb, dbus-daemon, at-spi2-core and python3-pyatspi
# (scripts/install-deps installs them). Leaves nothing running.
set -uo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 SABLEWICK" >&2
    exit 2
fi
sablewick=$1
here=$(dirname "$0")
launcher=/usr/libexec/at-spi-bus-launcher

app_pid=
launcher_pid=
bus_pid=
xvfb_pid=
bus_address=
scratch=$(mktemp -d)

stop() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

# Whatever the buses started for us (the accessibility bus and its registry)
# carries our session bus's address, which no other process has.
started_for_us() {
    [ -n "$bus_address" ] || return 0
    grep -lzx -F "DBUS_SESSION_BUS_ADDRESS=$bus_address" /proc/[0-9]*/environ 2>/dev/null \
        | cut -d/ -f3
}

cleanup() {
    stop "$app_pid"
    stop "$launcher_pid"
    stop "$bus_pid"
    stop "$xvfb_pid"
    local left
    for _ in $(seq 50); do
        left=$(started_for_us)
        [ -z "$left" ] && break
        sleep 0.1
    done
    # The launcher, stopped, leaves the accessibility bus and its registry
    # running.
    [ -n "$left" ] && kill $left 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

for needed in Xvfb dbus-daemon "$launcher" /usr/bin/python3; do
    if ! command -v "$needed" >/dev/null; then
        echo "atspi: $needed is missing (scripts/install-deps installs it)" >&2
        exit 1
    fi
done
if ! /usr/bin/python3 -c 'import pyatspi' 2>"$scratch/python.log"; then
    cat "$scratch/python.log" >&2
    echo "atspi: python3-pyatspi is missing (scripts/install-deps installs it)" >&2
    exit 1
fi

. "$here/xserver.sh"
if ! start_xvfb "$scratch/xvfb.log"; then
    echo "atspi: could not start Xvfb" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
fi

mkdir -p "$scratch/home" "$scratch/files"
mkdir -m 700 "$scratch/run"
export HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/run
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS

# A session bus of our own; the accessibility bus is found through it.
dbus-daemon --session --nofork --nopidfile --print-address=3 \
    3>"$scratch/bus.address" >"$scratch/bus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 100); do
    [ -s "$scratch/bus.address" ] && break
    sleep 0.1
done
bus_address=$(head -n 1 "$scratch/bus.address")
if [ -z "$bus_address" ]; then
    echo "atspi: the session bus did not start" >&2
    cat "$scratch/bus.log" >&2
    exit 1
fi
export DBUS_SESSION_BUS_ADDRESS=$bus_address

"$launcher" --launch-immediately >"$scratch/launcher.log" 2>&1 &
launcher_pid=$!

file=$scratch/files/notes.txt
printf 'Read aloud by a screen reader.\nSecond line.\n' >"$file"

# Qt's bridge serves AT-SPI when a screen reader says it runs; there is none
# to say so here.
env LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    "$sablewick" "$file" >"$scratch/app.log" 2>&1 &
app_pid=$!

LC_ALL=C.UTF-8 /usr/bin/python3 "$here/atspi-client.py" "$file"
status=$?
if [ "$status" -ne 0 ]; then
    for log in app launcher bus; do
        if [ -s "$scratch/$log.log" ]; then
            echo "     $log output:"
            sed 's/^/       /' "$scratch/$log.log"
        fi
    done
fi
exit "$status"
