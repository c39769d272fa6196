#!/usr/bin/env bash
# Starts and stops a headless GNOME Wayland session for the GNOME desktop tests, the
# benchmark and the demo: a private session bus, PipeWire with its session manager, and the
# GNOME compositor with one virtual monitor and no X server.
#
#   scripts/gnome-session.sh start [--state FILE] [--size WxH] [--clients none|terminal]
#   scripts/gnome-session.sh stop  [--state FILE]
#
# start makes a runtime folder of its own (mode 0700), waits until the compositor's Wayland
# socket and its remote-desktop interfaces are up, then starts the clients (terminal: one
# terminal window). The state FILE (default /tmp/hv-gnome-session.env) receives the
# session's environment (XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, WAYLAND_DISPLAY) and
# the process ids started, as shell assignments; stop ends exactly those processes and
# removes the folder and the file.
set -euo pipefail

command=${1:-}
shift || true
state=/tmp/hv-gnome-session.env
size=1920x1080
clients=none
while (($#)); do
    case $1 in
        --state) state=$2; shift 2 ;;
        --size) size=$2; shift 2 ;;
        --clients) clients=$2; shift 2 ;;
        *) echo "gnome-session: unknown option $1" >&2; exit 2 ;;
    esac
done

log() { echo "gnome-session: $*" >&2; }

# shellcheck source=lib/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/wait_for.sh"

has_name() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "string:$1" |
        grep -q 'boolean true'
}

stop_session() {
    [[ -f $state ]] || return 0
    # shellcheck disable=SC1090
    source "$state"
    local pid
    for pid in ${HV_CLIENT_PIDS:-} ${HV_MUTTER_PID:-} ${HV_WIREPLUMBER_PID:-} ${HV_PIPEWIRE_PID:-} ${HV_DBUS_PID:-}; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in ${HV_CLIENT_PIDS:-} ${HV_MUTTER_PID:-} ${HV_WIREPLUMBER_PID:-} ${HV_PIPEWIRE_PID:-} ${HV_DBUS_PID:-}; do
        wait_for "! kill -0 $pid" 50 || kill -9 "$pid" 2>/dev/null || true
    done
    [[ -n ${XDG_RUNTIME_DIR:-} && $XDG_RUNTIME_DIR == /tmp/hv-gnome.* ]] && rm -rf "$XDG_RUNTIME_DIR"
    rm -f "$state"
}

start_session() {
    stop_session
    local runtime
    runtime=$(mktemp -d /tmp/hv-gnome.XXXXXX)
    chmod 700 "$runtime"
    export XDG_RUNTIME_DIR=$runtime
    export HOME=${HOME:-/root}
    unset DISPLAY
    local wayland=wayland-hv
    {
        echo "XDG_RUNTIME_DIR=$runtime"
        echo "WAYLAND_DISPLAY=$wayland"
    } >"$state"

    dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$runtime/bus-address" 4>"$runtime/bus-pid"
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$runtime/bus-address")
    export DBUS_SESSION_BUS_ADDRESS
    echo "DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'" >>"$state"
    echo "HV_DBUS_PID=$(head -n1 "$runtime/bus-pid")" >>"$state"

    setsid pipewire >"$runtime/pipewire.log" 2>&1 &
    echo "HV_PIPEWIRE_PID=$!" >>"$state"
    if ! wait_for "[[ -S $runtime/pipewire-0 ]]" 100; then
        log "PipeWire did not start (see $runtime/pipewire.log)"; stop_session; return 1
    fi
    setsid wireplumber >"$runtime/wireplumber.log" 2>&1 &
    echo "HV_WIREPLUMBER_PID=$!" >>"$state"

    LIBGL_ALWAYS_SOFTWARE=1 setsid mutter --headless --virtual-monitor "$size" --no-x11 \
        --wayland-display="$wayland" >"$runtime/mutter.log" 2>&1 &
    echo "HV_MUTTER_PID=$!" >>"$state"
    if ! wait_for "[[ -S $runtime/$wayland ]] && has_name org.gnome.Mutter.RemoteDesktop && has_name org.gnome.Mutter.ScreenCast" 150; then
        log "the compositor did not start (see $runtime/mutter.log)"; stop_session; return 1
    fi

    export WAYLAND_DISPLAY=$wayland
    local client_pids=""
    case $clients in
        none) ;;
        terminal)
            setsid weston-terminal --shell=/bin/bash >"$runtime/terminal.log" 2>&1 &
            client_pids="$client_pids $!" ;;
        *) log "unknown client set $clients"; stop_session; return 2 ;;
    esac
    echo "HV_CLIENT_PIDS='$client_pids'" >>"$state"
    log "session up on Wayland display $wayland ($size), runtime $runtime"
}

case $command in
    start) start_session ;;
    stop) stop_session ;;
    *) echo "usage: gnome-session.sh start|stop [--state FILE] [--size WxH] [--clients none|terminal]" >&2; exit 2 ;;
esac
