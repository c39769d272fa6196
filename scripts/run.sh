#!/usr/bin/env bash
# The main job: installs what is missing, builds, then shares this desktop with Hostara and
# views it with Vistelle over loopback. With no reachable display (DISPLAY unset or wrong),
# the host gets a virtual desktop (Xvfb with openbox and a terminal) and the viewer a second
# virtual display; a screenshot of the viewer's display is saved then. With --desktop gnome
# the host shares a headless GNOME Wayland session instead. Everything started
# here is stopped on exit, Ctrl+C or after --for SECONDS.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

usage() {
    cat <<'EOF'
Usage: scripts/run.sh [options]

Installs the missing packages (scripts/setup.sh), builds the release preset
(scripts/build.sh release), then runs Hostara sharing the display and Vistelle connected
to it over loopback, until Ctrl+C.

Where DISPLAY names a reachable X display, that desktop is shared and the viewer opens on
it. Otherwise (or with --virtual) the host shares a virtual desktop (Xvfb 1920x1080,
openbox, a terminal) and the viewer runs on a second virtual display; a screenshot of the
viewer's display is saved and its path printed.

Both programs run from copies in a temporary folder with INI files of their own (a free
port from 54000 up, connections from this machine only), so the settings kept beside the
built programs and a host already running on this machine are left alone.

Options:
  --desktop KIND     the host's desktop: x11 (the default, as above) or gnome: a headless
                     GNOME Wayland session (compositor, PipeWire, a terminal) started for it,
                     the viewer on a virtual X display, and the screenshot saved
  --for SECONDS      stop everything after SECONDS instead of waiting for Ctrl+C
  --virtual          use the two virtual displays even when DISPLAY is reachable
  --screenshot FILE  where to save the screenshot (default: build/run/viewer.png); with a
                     real display a screenshot is saved only when this is given
  --programs DIR     take Hostara and Vistelle from the build tree DIR and skip the
                     set-up and the build (e.g. --programs build/release)
  --debug            run both programs with -S500; their trace lines go to the log files
                     in the temporary folder, which is kept
  --help             show this text
EOF
}

run_for=""
force_virtual=0
screenshot=""
programs=""
debug=0
desktop=x11
while (($#)); do
    case $1 in
        --for)
            [[ ${2:-} =~ ^[0-9]+$ ]] || { echo "run: --for needs a number of seconds" >&2; exit 2; }
            run_for=$2; shift 2 ;;
        --virtual) force_virtual=1; shift ;;
        --desktop)
            [[ ${2:-} == x11 || ${2:-} == gnome ]] || { echo "run: --desktop takes x11 or gnome" >&2; exit 2; }
            desktop=$2; shift 2 ;;
        --screenshot)
            [[ -n ${2:-} ]] || { echo "run: --screenshot needs a file name" >&2; exit 2; }
            screenshot=$2; shift 2 ;;
        --programs)
            [[ -n ${2:-} ]] || { echo "run: --programs needs a build folder" >&2; exit 2; }
            programs=$2; shift 2 ;;
        --debug) debug=1; shift ;;
        --help|-h) usage; exit 0 ;;
        *) echo "run: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
done

if [[ -z $programs ]]; then
    "$root/scripts/setup.sh"
    "$root/scripts/build.sh" release
    programs=$root/build/release
fi
host_program=$programs/Hostara/Hostara
viewer_program=$programs/Vistelle/Vistelle
for program in "$host_program" "$viewer_program"; do
    [[ -x $program ]] || { echo "run: $program is not built" >&2; exit 2; }
done

log() { echo "run: $*" >&2; }

# Everything started below is recorded here and stopped by cleanup.
work=$(mktemp -d "${TMPDIR:-/tmp}/hv-run.XXXXXX")
host_pid=""
viewer_pid=""
host_session=""
viewer_session=""
gnome_session=""
cleanup() {
    local status=$?
    trap - EXIT INT TERM
    local pid
    for pid in $viewer_pid $host_pid; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $viewer_pid $host_pid; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    local session
    for session in $viewer_session $host_session; do
        "$root/scripts/xsession.sh" stop --state "$session" || true
    done
    [[ -z $gnome_session ]] || "$root/scripts/gnome-session.sh" stop --state "$gnome_session" || true
    if ((debug)); then
        log "logs kept in $work"
    else
        rm -rf "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Whether a socket listens on (state 0A) or is connected to (01) the local port $1.
port_in_state() {
    local hex
    hex=$(printf '%04X' "$1")
    awk -v port="$hex" -v state="$2" 'NR > 1 { split($2, local, ":"); if (local[2] == port && $4 == state) found = 1 }
        END { exit !found }' /proc/net/tcp
}

free_port() {
    local port
    for ((port = 54000; port < 54400; port++)); do
        port_in_state "$port" 0A || { echo "$port"; return 0; }
    done
    return 1
}

# shellcheck source=lib/wait_for.sh
source "$root/scripts/lib/wait_for.sh"

# The displays.
virtual=$force_virtual
[[ $desktop == gnome ]] && virtual=1
if ((!virtual)) && ! { [[ -n ${DISPLAY:-} ]] && xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; }; then
    log "no reachable X display (DISPLAY=${DISPLAY:-unset}): starting virtual ones"
    virtual=1
fi
if ((virtual)); then
    if [[ $desktop == gnome ]]; then
        gnome_session=$work/gnome-session.env
        "$root/scripts/gnome-session.sh" start --state "$gnome_session" --size 1920x1080 --clients terminal
    else
        host_session=$work/host-display.env
        "$root/scripts/xsession.sh" start --state "$host_session" --display 160 --clients terminal >/dev/null
    fi
    viewer_session=$work/viewer-display.env
    "$root/scripts/xsession.sh" start --state "$viewer_session" --display 170 --clients none >/dev/null
    [[ -z $host_session ]] || host_display=$(sed -n 's/^DISPLAY=//p' "$host_session")
    viewer_display=$(sed -n 's/^DISPLAY=//p' "$viewer_session")
    [[ -n $screenshot ]] || screenshot=$root/build/run/viewer.png
else
    host_display=$DISPLAY
    viewer_display=$DISPLAY
fi

# The programs' own copies, settings and runtime folder.
port=$(free_port) || { log "no free port from 54000 on"; exit 1; }
mkdir -p "$work/host" "$work/viewer" "$work/runtime"
chmod 700 "$work/runtime"
cp "$host_program" "$work/host/Hostara"
cp "$viewer_program" "$work/viewer/Vistelle"
printf '[SYSTEM]\nLISTENPORT=%d\nLOCALONLY=1\nBCON=0\n' "$port" >"$work/host/Hostara.ini"
printf '[SYSTEM]\nHOSTNAME=127.0.0.1\nCONNECTPORT=%d\n' "$port" >"$work/viewer/Vistelle.ini"
debug_switch=()
((debug)) && debug_switch=(-S500)

if [[ $desktop == gnome ]]; then
    # The host runs inside the session: its bus, its runtime folder (PipeWire's socket), no X.
    (
        set -a
        # shellcheck disable=SC1090
        source "$gnome_session"
        set +a
        exec env -u QT_QPA_PLATFORM -u DISPLAY "$work/host/Hostara" --unattended --desktop=gnome "${debug_switch[@]}"
    ) >"$work/host.log" 2>&1 &
    host_display="the GNOME session"
else
    env -u QT_QPA_PLATFORM DISPLAY="$host_display" XDG_RUNTIME_DIR="$work/runtime" \
        "$work/host/Hostara" --unattended "${debug_switch[@]}" >"$work/host.log" 2>&1 &
fi
host_pid=$!
if ! wait_for "port_in_state $port 0A || ! kill -0 $host_pid" 200 || ! kill -0 "$host_pid" 2>/dev/null; then
    log "the host did not start listening on port $port; it said:"
    cat "$work/host.log" >&2
    exit 1
fi
log "Hostara shares $host_display on 127.0.0.1:$port"

env -u QT_QPA_PLATFORM DISPLAY="$viewer_display" XDG_RUNTIME_DIR="$work/runtime" \
    "$work/viewer/Vistelle" "${debug_switch[@]}" "127.0.0.1:$port" >"$work/viewer.log" 2>&1 &
viewer_pid=$!
if ! wait_for "port_in_state $port 01 || ! kill -0 $viewer_pid" 200 || ! kill -0 "$viewer_pid" 2>/dev/null; then
    log "the viewer did not connect; it said:"
    cat "$work/viewer.log" >&2
    exit 1
fi
log "Vistelle on display $viewer_display is connected"

if ((virtual)); then
    # A larger viewer window on its own display, so that the picture shows the desktop well.
    if wait_for "DISPLAY=$viewer_display xdotool search --onlyvisible --pid $viewer_pid" 100; then
        window=$(DISPLAY=$viewer_display xdotool search --onlyvisible --pid "$viewer_pid" | tail -n 1)
        DISPLAY=$viewer_display xdotool windowsize "$window" 1280 960 windowmove "$window" 320 40 || true
    fi
fi
if [[ -n $screenshot ]]; then
    # The first window list arrives after a second, the pictures follow.
    sleep 4
    mkdir -p "$(dirname "$screenshot")"
    if import -display "$viewer_display" -window root "$screenshot"; then
        log "screenshot of the viewer's display: $screenshot"
    else
        log "could not save a screenshot to $screenshot"
    fi
fi

if [[ -n $run_for ]]; then
    log "running for $run_for s"
    deadline=$((SECONDS + run_for))
else
    log "running; Ctrl+C stops both programs"
    deadline=""
fi
while [[ -z $deadline ]] || ((SECONDS < deadline)); do
    if ! kill -0 "$host_pid" 2>/dev/null; then
        log "Hostara ended"
        exit 1
    fi
    if ! kill -0 "$viewer_pid" 2>/dev/null; then
        log "Vistelle ended (its window was closed)"
        exit 0
    fi
    sleep 0.5
done
log "stopping"
