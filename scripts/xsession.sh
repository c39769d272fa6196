#!/usr/bin/env bash
# Starts and stops a virtual X display with a window manager, for the desktop tests, the
# capture benchmark and the demo.
#
#   scripts/xsession.sh start [--state FILE] [--display N] [--size WxHxD] [--clients SET] [--wm openbox|none]
#   scripts/xsession.sh stop  [--state FILE]
#
# start picks the first free display number from N (default 90) upward, starts Xvfb on it,
# then openbox (unless --wm none), then the clients of SET, and waits until each client's
# window is mapped:
#   test      two terminals titled hv-term-1 and hv-term-2 (the second overlapping the first)
#             and a clock (the default)
#   terminal  one terminal
#   none      nothing beyond the window manager
# The state FILE (default /tmp/hv-xsession.env) receives DISPLAY=:N and the process ids
# started, as shell assignments; stop ends exactly those processes and removes the file.
set -euo pipefail
# The clients type and show more than ASCII (the tests type a section sign into a terminal's
# shell): without a locale, the shell would take such a byte for a Meta key.
[[ -n ${LANG:-} || -n ${LC_ALL:-} ]] || export LANG=C.UTF-8

command=${1:-}
shift || true
state=/tmp/hv-xsession.env
base=90
size=1920x1080x24
clients=test
wm=openbox
while (($#)); do
    case $1 in
        --state) state=$2; shift 2 ;;
        --display) base=$2; shift 2 ;;
        --size) size=$2; shift 2 ;;
        --clients) clients=$2; shift 2 ;;
        --wm) wm=$2; shift 2 ;;
        *) echo "xsession: unknown option $1" >&2; exit 2 ;;
    esac
done

log() { echo "xsession: $*" >&2; }

# shellcheck source=lib/wait_for.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/wait_for.sh"

display_is_free() {
    [[ ! -e /tmp/.X$1-lock && ! -e /tmp/.X11-unix/X$1 ]]
}

start_xvfb() {
    local n
    for ((n = base; n < base + 40; n++)); do
        display_is_free "$n" || continue
        Xvfb ":$n" -screen 0 "$size" -nolisten tcp -noreset +extension Composite +extension DAMAGE \
            +extension MIT-SHM +extension XTEST +extension RANDR >/dev/null 2>&1 &
        xvfb_pid=$!
        if wait_for "xdpyinfo -display :$n" 100 && kill -0 "$xvfb_pid" 2>/dev/null; then
            display=":$n"
            return 0
        fi
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    done
    log "no free display from :$base on"
    return 1
}

# Starts a client in the background and records its pid.
launch() {
    DISPLAY=$display "$@" >/dev/null 2>&1 &
    client_pids+=("$!")
}

wait_window() {
    if ! wait_for "DISPLAY=$display xdotool search --onlyvisible --name '^$1\$'" 200; then
        log "window '$1' did not appear"
        return 1
    fi
}

start_terminal() {
    local title=$1 geometry=$2
    launch env PS1='$ ' xterm -T "$title" -n "$title" -geometry "$geometry" \
        -xrm 'XTerm*allowTitleOps: false' -xrm 'XTerm*cursorBlink: false' \
        -e bash --norc --noprofile
    wait_window "$title"
}

do_start() {
    if [[ -e $state ]]; then
        log "stopping the session left behind in $state"
        do_stop
    fi
    client_pids=()
    start_xvfb
    openbox_pid=""
    if [[ $wm == openbox ]]; then
        DISPLAY=$display openbox >/dev/null 2>&1 &
        openbox_pid=$!
        if ! wait_for "DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" 100; then
            log "openbox did not start"
            kill "$openbox_pid" "$xvfb_pid" 2>/dev/null || true
            exit 1
        fi
    elif [[ $wm != none ]]; then
        log "unknown window manager $wm"
        kill "$xvfb_pid" 2>/dev/null || true
        exit 2
    fi
    case $clients in
        test)
            start_terminal hv-term-1 80x24+40+60
            start_terminal hv-term-2 80x24+300+200
            launch xclock -title hv-clock -geometry 160x160+1200+100
            wait_window hv-clock
            ;;
        terminal)
            start_terminal hv-terminal 100x30+80+80
            ;;
        none) ;;
        *) log "unknown client set $clients"; exit 2 ;;
    esac
    {
        echo "DISPLAY=$display"
        echo "XVFB_PID=$xvfb_pid"
        echo "OPENBOX_PID=$openbox_pid"
        echo "CLIENT_PIDS=\"${client_pids[*]}\""
    } >"$state"
    log "display $display ready ($size, window manager: $wm, clients: $clients)"
    echo "$display"
}

do_stop() {
    if [[ ! -e $state ]]; then
        log "no session in $state"
        return 0
    fi
    # shellcheck disable=SC1090
    source "$state"
    local pid
    for pid in $CLIENT_PIDS $OPENBOX_PID $XVFB_PID; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $CLIENT_PIDS $OPENBOX_PID $XVFB_PID; do
        wait_for "! kill -0 $pid" 50 || kill -9 "$pid" 2>/dev/null || true
    done
    rm -f "$state"
    log "display $DISPLAY stopped"
}

case $command in
    start) do_start ;;
    stop) do_stop ;;
    *) echo "usage: $0 start|stop [--state FILE] [--display N] [--size WxHxD] [--clients test|terminal|none]" >&2; exit 2 ;;
esac
