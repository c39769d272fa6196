#!/usr/bin/env bash
# The Debian packages as a user gets them: builds them (scripts/package.sh), checks them with
# lintian, installs them with apt-get, and runs the installed programs:
#   - Hostara --version and Vistelle --version from /usr/bin give the packages' version;
#   - the unattended host on a virtual display, its settings (a free port) in
#     $XDG_CONFIG_HOME/hostara/Hostara.ini, and an installed viewer connected to it, which
#     makes its own settings folder under $XDG_CONFIG_HOME;
#   - the command line of each installed systemd user unit, run as the unit would run it,
#     listening on its port (the headless one on a virtual display it starts and ends itself);
# then removes the packages again. Whatever happens, everything it started is stopped and the
# packages are removed. Needs root (or sudo) for apt-get.
#   tests/package/test_packages.sh [--packages DIR]   DIR: packages already built
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
packages=""
while (($#)); do
    case $1 in
        --packages) packages=$2; shift 2 ;;
        *) echo "package test: unknown option $1" >&2; exit 2 ;;
    esac
done

sudo=""
[[ $(id -u) -eq 0 ]] || sudo=sudo
names=(hostara vistelle)
work=$(mktemp -d /tmp/hv-package-test.XXXXXX)
chmod 700 "$work"
installed=0
pids=()

say() { echo "package test: $*"; }
# Says what failed, with the end of the programs' logs (or of the one log named by --log).
fail() {
    local logs=("$work"/*.log) log
    if [[ $1 == --log ]]; then
        logs=("$work/$2")
        shift 2
    fi
    echo "package test: FAILED: $*" >&2
    for log in "${logs[@]}"; do
        case $(basename "$log") in apt.log | lintian.log | package.log) [[ ${#logs[@]} -eq 1 ]] || continue ;; esac
        [[ -s $log ]] && { echo "---- $(basename "$log")" >&2; tail -n 30 "$log" >&2; }
    done
    exit 1
}

cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    [[ -f $work/x.env ]] && "$root/scripts/xsession.sh" stop --state "$work/x.env" >/dev/null 2>&1
    if ((installed)); then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get remove --purge -y -qq "${names[@]}" >/dev/null 2>&1 ||
            echo "package test: could not remove ${names[*]}" >&2
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    local tries=$1
    shift
    while ((tries-- > 0)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# A TCP socket in state $2 with local port $1 on 127.0.0.1 or any address (the kernel's table).
socket_in_state() {
    local hex
    hex=$(printf '%04X' "$1")
    grep -qE "^ *[0-9]+: (0100007F|00000000):$hex [0-9A-F]{8}:[0-9A-F]{4} $2 " /proc/net/tcp
}
listening() { socket_in_state "$1" 0A; }

# A port from 54100 up that no socket uses.
free_port() {
    local port hex
    for ((port = 54100; port < 55000; port++)); do
        hex=$(printf ':%04X ' "$port")
        grep -q "$hex" /proc/net/tcp /proc/net/tcp6 || { echo "$port"; return 0; }
    done
    return 1
}

# Does process $1 own an established connection from local port $2 to 127.0.0.1:$3?
connected_from() {
    local pid=$1 hex_local hex_remote inode
    hex_local=$(printf '%04X' "$2")
    hex_remote=$(printf '%04X' "$3")
    inode=$(awk -v l="0100007F:$hex_local" -v r="0100007F:$hex_remote" '$2 == l && $3 == r && $4 == "01" { print $10 }' /proc/net/tcp)
    [[ -n $inode ]] && ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "socket:\[$inode\]"
}

# Starts a command in a session of its own (so that everything it starts can be stopped with
# it) with exactly the environment given, from the directory $1; its pid goes to $started.
start() {
    local directory=$1
    shift
    (cd "$directory" && exec setsid "$@" </dev/null) &
    started=$!
    pids+=("$started")
}


# ---- Build, check, install.
if [[ -z $packages ]]; then
    "$root/scripts/package.sh" >"$work/package.log" 2>&1 || fail --log package.log "scripts/package.sh"
    packages=$root/build/packages
fi
debs=()
for name in "${names[@]}"; do
    deb=$(ls "$packages/${name}"_*.deb 2>/dev/null | head -n 1)
    [[ -n $deb ]] || fail "no package $name in $packages"
    debs+=("$(realpath "$deb")")
    status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
    [[ $status != *" installed" ]] || fail "$name is installed already; remove it before this test"
done
version=$(dpkg-deb -f "${debs[0]}" Version)

lintian --fail-on error "${debs[@]}" >"$work/lintian.log" 2>&1 || fail --log lintian.log "lintian reports errors"
say "lintian: no errors ($(grep -c '^[WI]: ' "$work/lintian.log" || true) other notes)"

# What the packages hold, looked at in their files (a system may leave out manual pages and
# documents when it installs).
mkdir -p "$work/tree"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/tree"; done
for file in usr/bin/Hostara usr/bin/Vistelle usr/share/man/man1/Hostara.1.gz usr/share/man/man1/Vistelle.1.gz \
    usr/share/applications/hostara.desktop usr/share/applications/vistelle.desktop \
    usr/share/icons/hicolor/16x16/apps/hostara.png usr/share/icons/hicolor/256x256/apps/vistelle.png \
    usr/share/doc/hostara/copyright usr/share/doc/vistelle/changelog.gz usr/share/doc/vistelle/README.md \
    usr/lib/systemd/user/hostara.service usr/lib/systemd/user/hostara-headless.service \
    usr/libexec/hostara/hostara-headless; do
    [[ -e $work/tree/$file ]] || fail "the packages hold no /$file"
done
desktop-file-validate "$work"/tree/usr/share/applications/*.desktop >"$work/desktop.log" 2>&1 || fail --log desktop.log "desktop entries"
for program in Hostara Vistelle; do
    man -l "$work/tree/usr/share/man/man1/$program.1.gz" >"$work/man.out" 2>"$work/man.log" && ! [[ -s $work/man.log ]] ||
        fail --log man.log "the manual page of $program"
    grep -q "XDG_CONFIG_HOME" "$work/man.out" || fail "the manual page of $program says nothing of its settings"
done
man -l "$work/tree/usr/share/man/man1/Hostara.1.gz" 2>/dev/null | grep -q "/usr/lib/systemd/user/hostara.service" ||
    fail "the host's manual page does not name its user unit where the package puts it"

installed=1
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${debs[@]}" >"$work/apt.log" 2>&1 || fail --log apt.log "apt-get install"
for program in Hostara Vistelle; do
    out=$(cd / && "/usr/bin/$program" --version) || fail "$program --version"
    [[ $out == "$program $version" ]] || fail "$program --version gave '$out', not '$program $version'"
done
say "installed $version: files, desktop entries, manual pages and versions as they should be"

# ---- The unattended host and a viewer, both installed, on a virtual display.
home=$work/home
config=$work/config
runtime=$work/runtime
mkdir -p "$home" "$config/hostara" "$runtime"
chmod 700 "$runtime"
# The environment a user manager gives a unit (the session adds its DISPLAY).
unit_environment=(env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin XDG_CONFIG_HOME="$config"
                  XDG_RUNTIME_DIR="$runtime")
port=$(free_port) || fail "no free port"
printf '[SYSTEM]\nLISTENPORT=%s\n' "$port" >"$config/hostara/Hostara.ini"

"$root/scripts/xsession.sh" start --state "$work/x.env" --display 120 --clients none >"$work/xsession.log" 2>&1 ||
    fail "the virtual display"
display=$(sed -n 's/^DISPLAY=//p' "$work/x.env")

start "$home" "${unit_environment[@]}" DISPLAY="$display" /usr/bin/Hostara --unattended -S500 >"$work/host.log" 2>&1
host=$started
wait_for 100 listening "$port" || fail "the installed host does not listen on port $port from its settings"
grep -qxF "settings: $config/hostara/Hostara.ini" "$work/host.log" || fail "the host's trace names no settings in $config"

start "$home" "${unit_environment[@]}" DISPLAY="$display" /usr/bin/Vistelle -S500 "127.0.0.1:$port" >"$work/viewer.log" 2>&1
viewer=$started
accepted() { grep -aqE "ACCEPT PeerAddress=127\.0\.0\.1, port=[0-9]+" "$work/host.log"; }
wait_for 100 accepted || fail "the host accepted no viewer"
peer=$(grep -aoE "ACCEPT PeerAddress=127\.0\.0\.1, port=[0-9]+" "$work/host.log" | head -n 1 | sed 's/.*port=//')
wait_for 50 connected_from "$viewer" "$peer" "$port" || fail "the connection the host accepted is not the viewer's"
sleep 3   # the pair exchanges messages; a peer the other cannot read would be gone by now
connected_from "$viewer" "$peer" "$port" || fail "the viewer's connection did not last"
grep -qxF "settings: $config/vistelle/Vistelle.ini" "$work/viewer.log" || fail "the viewer's trace names no settings in $config"
[[ -d $config/vistelle ]] || fail "the viewer did not make its settings folder"
ls /usr/bin/*.ini >/dev/null 2>&1 && fail "an installed program wrote settings into /usr/bin"
say "the installed viewer connected to the installed unattended host on port $port (settings in XDG_CONFIG_HOME)"
kill -TERM -- "-$viewer" "-$host" 2>/dev/null || true
wait "$viewer" "$host" 2>/dev/null || true

# ---- The user units' command lines, as the units run them.
unit_command() { sed -n 's/^ExecStart=[-@:+!]*//p' "/usr/lib/systemd/user/$1" | tail -n 1; }

read -ra command <<<"$(unit_command hostara.service)"
port=$(free_port) || fail "no free port"
printf '[SYSTEM]\nLISTENPORT=%s\n' "$port" >"$config/hostara/Hostara.ini"
start "$home" "${unit_environment[@]}" DISPLAY="$display" "${command[@]}" >"$work/unit.log" 2>&1
unit=$started
wait_for 100 listening "$port" || fail "hostara.service's command (${command[*]}) does not listen on $port"
kill -TERM "$unit"
wait_for 50 eval '! kill -0 '"$unit"' 2>/dev/null' || fail "hostara.service's host did not end on SIGTERM"
say "hostara.service: '${command[*]}' listens on the session's display"

read -ra command <<<"$(unit_command hostara-headless.service)"
port=$(free_port) || fail "no free port"
printf '[SYSTEM]\nLISTENPORT=%s\n' "$port" >"$config/hostara/Hostara.ini"
start "$home" "${unit_environment[@]}" "${command[@]}" >"$work/headless.log" 2>&1
headless=$started
wait_for 150 listening "$port" || fail "hostara-headless.service's command (${command[*]}) does not listen on $port"
virtual=$(cat "$runtime/hostara-headless.display" 2>/dev/null) || fail "the headless host named no display"
[[ $virtual =~ ^:[0-9]+$ && $virtual != "$display" ]] || fail "the headless host's display is '$virtual'"
kill -TERM "$headless"
wait_for 50 eval '! kill -0 '"$headless"' 2>/dev/null' || fail "the headless host did not end on SIGTERM"
wait_for 50 eval '[[ ! -e /tmp/.X'"${virtual#:}"'-lock ]]' || fail "the headless host's display $virtual outlived it"
[[ ! -e $runtime/hostara-headless.display ]] || fail "the headless host left its display's name behind"
say "hostara-headless.service: '${command[*]}' listens on a virtual display of its own ($virtual), ended with it"

# ---- Removed again.
DEBIAN_FRONTEND=noninteractive $sudo apt-get remove --purge -y -qq "${names[@]}" >"$work/apt.log" 2>&1 ||
    fail --log apt.log "apt-get remove"
installed=0
for name in "${names[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
    [[ $status != *" installed" ]] || fail "$name is still installed"
done
[[ ! -e /usr/bin/Hostara && ! -e /usr/bin/Vistelle ]] || fail "the programs are still in /usr/bin"
say "removed again: all passed"
