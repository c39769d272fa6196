#!/usr/bin/env python3
"""End-to-end benchmark: an animation on a host display, seen through a viewer on a second.

The host's display (Xvfb 1920x1080, openbox) shows an animation of known frame times
(bench/e2e/e2e_animation); the viewer runs on a second display (2560x1600) large enough to show
the whole desktop at 1:1; a sampler (bench/e2e/e2e_sampler) reads the animation's frame stamp
from the viewer's screen and logs when each frame first shows there. Scenarios:

  idle    a counter only (the stamp, 420 x 12 pixels, a new number each frame)
  box     a 640 x 480 area under the stamp changing every frame
  text    a terminal scrolling one line each frame, beside the stamp
  screen  the whole 1920 x 1080 screen changing every frame, the stamp on top

Measured for each: delivered updates per second, the share of animation frames that showed,
latency (drawn on the host's display to shown on the viewer's) median and 95th percentile, CPU
seconds of the sharing program and of the viewer (and of each display server, for reference)
over the measuring time, and the bytes on the wire in both directions (counted on the sharing
program's side of the connection) with the rate they make.

Systems: Hostara + Vistelle with one message per send notification (HV_SEND_PACING=event) and
with the draining pump (the default); as references, two screen-scraping servers from Debian
(x0vncserver and x11vnc), each viewed with Debian's vncviewer at its default settings, and
x0vncserver viewed losslessly (x0vncserver-lossless: Tight without JPEG, full colour).

The host's two desktops side by side (not in the default list; scenarios idle, box and screen):
  hv-x11-qt  Hostara (draining pump) on the Xvfb display as above, the animation drawn by a Qt
             Widgets client (bench/e2e/e2e_qt_animation, full screen, Qt's xcb platform)
  hv-gnome   Hostara (draining pump, --desktop=gnome) on a headless GNOME Wayland session of
             its own (scripts/gnome-session.sh, one 1920x1080 virtual monitor, started for this
             system and stopped after it), the same Qt client on Qt's wayland platform; the
             "host X" CPU is the compositor's, and the JSON adds PipeWire's
  e.g. bench/e2e_bench.py --programs build/release --fps 60 --systems hv-x11-qt,hv-gnome \
           --scenarios box,idle

Links (--links, a comma-separated list, each measured in turn):
  loopback       the machine's loopback, as it is
  RATEbit        e.g. 100mbit, 20mbit: the whole scenario (displays, window manager,
                 animation, programs, sampler) runs in a private network namespace
                 (unshare -n) whose own loopback, at an MTU of 1500, is shaped to RATE in each
                 direction of the connection (tc: htb to pick the connection's packets, tbf to
                 shape them); nothing outside the namespace is touched
  RATEbit-Nms    the same with a round trip of N ms: the viewer connects through
                 bench/e2e/e2e_delay_relay, which holds each direction's bytes for N/2 ms
Shaped links need root (the namespace and tc).

  bench/e2e_bench.py [--programs build/release] [--seconds 20] [--fps 30]
                     [--systems hv-event,hv-drain,x0vncserver,x11vnc,x0vncserver-lossless,
                                hv-x11-qt,hv-gnome]
                     [--scenarios idle,box,text,screen] [--links loopback] [--out build/e2e-bench]
  bench/e2e_bench.py --soak SECONDS [--programs build/release]
  e.g. bench/e2e_bench.py --programs build/release --fps 60 --scenarios box,screen \
           --links loopback,100mbit,20mbit,20mbit-40ms

--soak runs Hostara and Vistelle (draining pump) for that long on the box scenario, pictures
one after the other without a pause, and prints the resident memory of both at the start, every
minute and at the end, with the pictures delivered.

Installs the packages it needs (scripts/packages.txt and the references), builds the release
tree unless --programs is given, prints a Markdown table and writes it with the raw logs to
--out (a shaped link's logs in a folder of its name). Everything it starts is stopped at
the end.
"""
import argparse
import datetime
import json
import os
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The references, the shaping tools, and what the Qt animation builds with (Qt's platform
# interface for the Wayland connection, the Wayland client library).
REFERENCE_PACKAGES = ["tigervnc-scraping-server", "x11vnc", "tigervnc-viewer", "iproute2", "util-linux",
                      "qt6-base-private-dev", "libwayland-dev"]
HOST_DISPLAY_BASE = 181
VIEWER_DISPLAY_BASE = 186
STAMP_X, STAMP_Y = 40, 40
TERMINAL_GEOMETRY = "100x30+40+120"
TICK = os.sysconf("SC_CLK_TCK")

SYSTEMS = {
    "hv-event": "Hostara + Vistelle, one message per event",
    "hv-drain": "Hostara + Vistelle, draining pump",
    "x0vncserver": "x0vncserver + vncviewer",
    "x11vnc": "x11vnc + vncviewer",
    "x0vncserver-lossless": "x0vncserver + vncviewer, Tight without JPEG, full colour",
    "hv-x11-qt": "Hostara on the X display + Vistelle, draining pump, the Qt animation",
    "hv-gnome": "Hostara on a GNOME Wayland session + Vistelle, draining pump, the Qt animation",
}
# What runs when --systems is not given: the X display's systems with the X animation.
DEFAULT_SYSTEMS = ["hv-event", "hv-drain", "x0vncserver", "x11vnc", "x0vncserver-lossless"]
# Systems whose animation is the Qt client, full screen: the text scenario's terminal would
# be hidden under it (and a Wayland session has no X terminal), so they measure the others.
QT_SYSTEMS = {"hv-x11-qt", "hv-gnome"}
GNOME_SYSTEMS = {"hv-gnome"}
GNOME_SIZE = "1920x1080"
LOSSLESS_VIEWER_OPTIONS = ["-AutoSelect=0", "-PreferredEncoding=Tight", "-NoJPEG", "-FullColor=1"]
SCENARIOS = ["idle", "box", "text", "screen"]

# A shaped link's queue: tbf holds at most this much sending time of bytes (rate x 80 ms, about
# what a home router's queue holds); a sender that overfills it loses packets as on a real
# bottleneck, and one that keeps it full sees up to this much extra latency.
LINK_QUEUE_MS = 80
# Loopback's MTU inside the namespace: packets of Ethernet's size, not 64 KiB ones.
LINK_MTU = 1500


def log(text):
    print(f"e2e-bench: {text}", file=sys.stderr, flush=True)


def wait_for(check, seconds, step=0.1):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(step)
    return False


def ensure_packages():
    subprocess.run([os.path.join(ROOT, "scripts/setup.sh")], check=True)
    missing = [p for p in REFERENCE_PACKAGES
               if subprocess.run(["dpkg", "-s", p], capture_output=True).returncode != 0]
    if missing:
        log("installing " + " ".join(missing))
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(sudo + ["apt-get", "install", "-y", "-qq"] + missing, check=True, env=env)


class Session:
    """One virtual display started by scripts/xsession.sh."""

    def __init__(self, work, name, base, size):
        self.state = os.path.join(work, f"{name}.env")
        subprocess.run([os.path.join(ROOT, "scripts/xsession.sh"), "start", "--state", self.state,
                        "--display", str(base), "--size", size, "--clients", "none"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(self.state) as f:
            values = dict(line.strip().split("=", 1) for line in f if "=" in line)
        self.display = values["DISPLAY"]
        self.server_pid = int(values["XVFB_PID"])

    def env(self):
        env = dict(os.environ, DISPLAY=self.display)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("HV_SEND_PACING", None)
        return env

    def stop(self):
        subprocess.run([os.path.join(ROOT, "scripts/xsession.sh"), "stop", "--state", self.state],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class GnomeSession:
    """A headless GNOME Wayland session started by scripts/gnome-session.sh: its own session
    bus, PipeWire and compositor with one virtual monitor. Its programs run with the session's
    runtime folder (PipeWire's socket), bus and Wayland display, and without an X display."""

    def __init__(self, work, name, size):
        self.state = os.path.join(work, f"{name}.env")
        subprocess.run([os.path.join(ROOT, "scripts/gnome-session.sh"), "start", "--state", self.state,
                        "--size", size, "--clients", "none"], check=True, stdout=subprocess.DEVNULL)
        values = {}
        with open(self.state) as f:
            for line in f:
                if "=" in line:
                    key, value = line.strip().split("=", 1)
                    words = shlex.split(value)
                    values[key] = words[0] if words else ""
        self.values = {k: values[k] for k in ("XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY")}
        self.server_pid = int(values["HV_MUTTER_PID"])
        self.pipewire_pid = int(values["HV_PIPEWIRE_PID"])

    def env(self):
        env = dict(os.environ, **self.values)
        for name in ("DISPLAY", "QT_QPA_PLATFORM", "HV_SEND_PACING"):
            env.pop(name, None)
        return env

    def stop(self):
        subprocess.run([os.path.join(ROOT, "scripts/gnome-session.sh"), "stop", "--state", self.state],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Processes:
    """Everything started for one system, stopped in reverse order."""

    def __init__(self):
        self.started = []

    def start(self, command, env, log_path, **kwargs):
        out = open(log_path, "ab")
        process = subprocess.Popen(command, env=env, stdout=out, stderr=subprocess.STDOUT,
                                   start_new_session=True, **kwargs)
        self.started.append(process)
        return process

    def stop_all(self):
        for process in reversed(self.started):
            stop(process)
        self.started.clear()


def stop(process):
    """Ends the process's whole group: a wrapper may have left its real program running."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            break
        if wait_for(lambda: not group_alive(process.pid), 5):
            break
    process.wait()


def group_alive(group):
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False


def running(pid):
    """Whether the process runs: one that ended but was not yet waited for (a zombie) keeps
    its /proc entry, and does not count."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state not in ("Z", "X")


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK
    except (OSError, IndexError, ValueError):
        return 0.0


def wire_bytes(port):
    """Bytes sent and received by the server side of the connections on port."""
    out = subprocess.run(["ss", "-tinH", "state", "established", f"( sport = :{port} )"],
                         capture_output=True, text=True).stdout
    sent = sum(int(v) for v in re.findall(r"bytes_sent:(\d+)", out))
    received = sum(int(v) for v in re.findall(r"bytes_received:(\d+)", out))
    return sent, received


def socket_pid(port, side):
    """The process with a connection on port: the server's end (side "sport") or the viewer's
    ("dport"). Wrapper scripts may have started the real program under another pid."""
    out = subprocess.run(["ss", "-tnpH", "state", "established", f"( {side} = :{port} )"],
                         capture_output=True, text=True).stdout
    found = re.search(r"pid=(\d+)", out)
    return int(found.group(1)) if found else None


def port_listening(port):
    out = subprocess.run(["ss", "-tlnH", f"( sport = :{port} )"], capture_output=True, text=True).stdout
    return bool(out.strip())


def port_connected(port):
    out = subprocess.run(["ss", "-tnH", "state", "established", f"( sport = :{port} )"],
                         capture_output=True, text=True).stdout
    return bool(out.strip())


def free_port(start):
    for port in range(start, start + 200):
        if not port_listening(port):
            return port
    raise RuntimeError("no free port")


class Link:
    """loopback, or a rate ("20mbit", "100mbit", "512kbit") with an optional round trip
    ("20mbit-40ms")."""

    PATTERN = re.compile(r"^(\d+(?:\.\d+)?)([kmg])bit(?:-(\d+(?:\.\d+)?)ms)?$")

    def __init__(self, name):
        self.name = name
        self.rate_bits = None
        self.round_trip_ms = 0.0
        if name == "loopback":
            return
        found = self.PATTERN.match(name)
        if not found:
            raise ValueError(f"unknown link {name} (loopback, RATE[kmg]bit or RATE[kmg]bit-Nms)")
        self.rate_bits = int(float(found.group(1)) * {"k": 1e3, "m": 1e6, "g": 1e9}[found.group(2)])
        self.round_trip_ms = float(found.group(3) or 0)
        if self.rate_bits < 64_000:
            raise ValueError(f"link {name}: the rate is below 64 kbit/s")

    @property
    def shaped(self):
        return self.rate_bits is not None


def network_namespace():
    return os.stat("/proc/self/ns/net").st_ino


def prepare_namespace(outer_namespace):
    """Brings up the private namespace's loopback with Ethernet-sized packets. Refuses to run
    in the namespace the benchmark was started from, whose loopback is the machine's own."""
    if network_namespace() == outer_namespace:
        sys.exit("e2e-bench: not in a private network namespace; the loopback is left alone")
    subprocess.run(["ip", "link", "set", "lo", "mtu", str(LINK_MTU)], check=True)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def shape_loopback(link, port):
    """Shapes the namespace's loopback for the connections of the server on port: each direction
    (packets from the port, packets to it) gets a tbf of the link's rate; the rest of the
    loopback (the relay's connection to the viewer) stays unshaped. loopback carries both
    directions, so a tbf at its root would make the two share one rate, and with the relay count
    the bytes twice: htb only sorts the packets into classes (at a rate far above the link's),
    tbf shapes them.

    burst: three full packets or 1 ms of the rate, whichever is more: small enough that at most
    a few packets leave back to back, where a link's wire passes one at a time, and large enough
    for the kernel's timers to keep up with the rate (at 20 Mbit/s 4.5 kB, at 100 Mbit/s 12.5 kB).
    latency: the queue tbf holds before it drops, LINK_QUEUE_MS of the rate."""
    tc = ["tc"]
    subprocess.run(tc + ["qdisc", "del", "dev", "lo", "root"], stderr=subprocess.DEVNULL, check=False)
    burst = max(3 * (LINK_MTU + 14), link.rate_bits // 8 // 1000)
    commands = [["qdisc", "add", "dev", "lo", "root", "handle", "1:", "htb", "default", "30"],
                ["class", "add", "dev", "lo", "parent", "1:", "classid", "1:30", "htb", "rate", "10gbit",
                 "quantum", "200000"]]
    for classid, side in ((10, "sport"), (20, "dport")):
        commands += [
            ["class", "add", "dev", "lo", "parent", "1:", "classid", f"1:{classid}", "htb", "rate", "10gbit",
             "quantum", "200000"],
            ["qdisc", "add", "dev", "lo", "parent", f"1:{classid}", "handle", f"{classid}:", "tbf",
             "rate", f"{link.rate_bits}bit", "burst", str(burst), "latency", f"{LINK_QUEUE_MS}ms"],
            ["filter", "add", "dev", "lo", "parent", "1:", "protocol", "ip", "prio", "1", "u32",
             "match", "ip", "protocol", "6", "0xff", "match", "ip", side, str(port), "0xffff",
             "flowid", f"1:{classid}"],
        ]
    for command in commands:
        subprocess.run(tc + command, check=True)


def loopback_statistics():
    return subprocess.run(["tc", "-s", "qdisc", "show", "dev", "lo"], capture_output=True, text=True).stdout


def shaped_bytes(statistics):
    """The bytes the shaping of the server's direction passed, from loopback_statistics()."""
    found = re.search(r"qdisc tbf 10:.*?\n\s*Sent (\d+) bytes", statistics)
    return int(found.group(1)) if found else 0


class Bench:
    def __init__(self, args, link, work):
        self.args = args
        self.link = link
        self.work = work
        self.animation = os.path.join(args.programs, "bench/e2e_animation")
        self.qt_animation = os.path.join(args.programs, "bench/e2e_qt_animation")
        self.sampler = os.path.join(args.programs, "bench/e2e_sampler")
        self.relay = os.path.join(args.programs, "bench/e2e_delay_relay")
        self.host = Session(work, "host-display", HOST_DISPLAY_BASE, "1920x1080x24")
        self.viewer = Session(work, "viewer-display", VIEWER_DISPLAY_BASE, "2560x1600x24")
        self.gnome = None
        self.fifo = os.path.join(work, "terminal.fifo")
        os.mkfifo(self.fifo)

    def close(self):
        self.stop_gnome()
        self.viewer.stop()
        self.host.stop()

    # --- the host's desktop ----------------------------------------------------------------

    def start_gnome(self):
        """The GNOME session for a system that shares it; stopped by stop_gnome()."""
        self.gnome = GnomeSession(self.work, "gnome-session", GNOME_SIZE)

    def stop_gnome(self):
        if self.gnome:
            self.gnome.stop()
            self.gnome = None

    def host_desktop(self, system):
        """The session the system's host shares and its animation draws on."""
        return self.gnome if system in GNOME_SYSTEMS else self.host

    def animation_for(self, system, scenario, fps, seconds, log_path):
        """The command and environment of the system's animation."""
        if system in QT_SYSTEMS:
            platform = "wayland" if system in GNOME_SYSTEMS else "xcb"
            return ([self.qt_animation, "--scenario", scenario, "--fps", str(fps), "--seconds", str(seconds),
                     "--x", str(STAMP_X), "--y", str(STAMP_Y), "--log", log_path],
                    dict(self.host_desktop(system).env(), QT_QPA_PLATFORM=platform))
        return ([self.animation, "--scenario", scenario, "--fps", str(fps), "--seconds", str(seconds),
                 "--x", str(STAMP_X), "--y", str(STAMP_Y), "--log", log_path], self.host.env())

    # --- the systems -----------------------------------------------------------------------

    def start_system(self, name, processes):
        """Starts the sharing program and the viewer; returns (server, viewer, port, viewer_port):
        the server's port and the one the viewer connects to (a delay relay's, or the same)."""
        if name.startswith("hv-"):
            return self.start_hv(name, processes)
        port = free_port(5921)
        logs = os.path.join(self.work, f"{name}.log")
        if name.startswith("x0vncserver"):
            command = ["x0vncserver", "-display", self.host.display, "-rfbport", str(port),
                       "-SecurityTypes", "None", "-localhost"]
        else:
            command = ["x11vnc", "-display", self.host.display, "-rfbport", str(port), "-nopw",
                       "-forever", "-localhost", "-quiet"]
        server = processes.start(command, self.host.env(), logs)
        if not wait_for(lambda: port_listening(port), 20):
            raise RuntimeError(f"{name} did not listen; see {logs}")
        viewer_port = self.through_link(name, port, processes)
        options = LOSSLESS_VIEWER_OPTIONS if name == "x0vncserver-lossless" else []
        viewer = processes.start(["vncviewer", "-SecurityTypes", "None", "-AlertOnFatalError=0"] + options
                                 + [f"127.0.0.1::{viewer_port}"], self.viewer.env(),
                                 os.path.join(self.work, f"{name}-vncviewer.log"))
        if not wait_for(lambda: port_connected(port), 20):
            raise RuntimeError(f"vncviewer did not connect to {name}")
        return server, viewer, port, viewer_port

    def through_link(self, name, port, processes):
        """Puts the link between the server on port and the viewer, and returns the port the
        viewer connects to: the server's own, or for a round trip a delay relay's in front of
        it. The shaping is on the server's connection (to the viewer or to the relay): the
        server's socket meets the bottleneck and its queue as on a real link, and the relay
        then holds what crossed it for the delay, passing it on to the viewer at once (a relay
        behind the bottleneck would let the server fill the relay's socket buffers at
        loopback speed, many times the queue of the link)."""
        if self.link.shaped:
            shape_loopback(self.link, port)
        viewer_port = port
        if self.link.round_trip_ms:
            viewer_port = free_port(port + 1)
            processes.start([self.relay, "--listen", str(viewer_port), "--to", f"127.0.0.1:{port}",
                             "--delay-ms", f"{self.link.round_trip_ms / 2:g}"], os.environ,
                            os.path.join(self.work, f"{name}-relay.log"))
            if not wait_for(lambda: port_listening(viewer_port), 10):
                raise RuntimeError(f"the delay relay did not listen; see {self.work}/{name}-relay.log")
        return viewer_port

    def start_hv(self, name, processes):
        port = free_port(54100)
        folder = os.path.join(self.work, name)
        os.makedirs(folder, exist_ok=True)
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        for program in ("Hostara", "Vistelle"):
            shutil.copy(os.path.join(self.args.programs, program, program), folder)
        with open(os.path.join(folder, "Hostara.ini"), "w") as f:
            f.write(f"[SYSTEM]\nLISTENPORT={port}\nLOCALONLY=1\nBCON=0\n")
        pacing = {"HV_SEND_PACING": "event"} if name == "hv-event" else {}
        host_command = [os.path.join(folder, "Hostara"), "--unattended"]
        if name in GNOME_SYSTEMS:
            # Inside the session: its runtime folder holds PipeWire's socket.
            host_env = dict(self.gnome.env(), **pacing)
            host_command.append("--desktop=gnome")
        else:
            host_env = dict(self.host.env(), XDG_RUNTIME_DIR=runtime, **pacing)
        viewer_env = dict(self.viewer.env(), XDG_RUNTIME_DIR=runtime, **pacing)
        server = processes.start(host_command, host_env, os.path.join(self.work, f"{name}-hostara.log"))
        if not wait_for(lambda: port_listening(port) or server.poll() is not None, 20) or server.poll() is not None:
            raise RuntimeError(f"Hostara did not listen; see {self.work}/{name}-hostara.log")
        viewer_port = self.through_link(name, port, processes)
        with open(os.path.join(folder, "Vistelle.ini"), "w") as f:
            f.write(f"[SYSTEM]\nHOSTNAME=127.0.0.1\nCONNECTPORT={viewer_port}\n")
        viewer = processes.start([os.path.join(folder, "Vistelle"), f"127.0.0.1:{viewer_port}"], viewer_env,
                                 os.path.join(self.work, f"{name}-vistelle.log"))
        if not wait_for(lambda: port_connected(port), 20):
            raise RuntimeError("Vistelle did not connect")
        return server, viewer, port, viewer_port

    def show_at_one_to_one(self, name, viewer):
        """Sizes the viewer's window so that the desktop shows unscaled; True when it does."""
        if self.sample(["--exact"]).returncode == 0:
            return True
        if not name.startswith("hv-"):
            return False
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(viewer.pid)],
                                 env=self.viewer.env(), capture_output=True, text=True).stdout.split()
        if not windows:
            return False
        window = windows[-1]
        # The picture keeps the desktop's aspect and fills the view's width when the view is
        # taller than that needs: the view's width decides the scale. The finder animation's
        # 640-pixel box, as shown, gives the scale to a few pixels of view width; the widths
        # around that estimate are then tried until one shows the stamp unscaled.
        height = 1500
        width = 2200
        self.resize(window, width, height)
        found = self.sample(["--find"]).stdout.split()
        if len(found) != 4 or int(found[3]) <= 0:
            return False
        view_width = 1920 * int(found[3]) / 640
        estimate = int(round(1920 + width - view_width))
        for delta in [0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8, -8]:
            self.resize(window, estimate + delta, height)
            if self.sample(["--exact"]).returncode == 0:
                log(f"{name}: viewer window {estimate + delta}x{height} shows the desktop at 1:1")
                return True
        return False

    def resize(self, window, width, height):
        subprocess.run(["xdotool", "windowmove", window, "0", "0", "windowsize", window, str(width), str(height)],
                       env=self.viewer.env(), check=False)
        time.sleep(0.6)

    def sample(self, arguments, **kwargs):
        return subprocess.run([self.sampler] + arguments, env=self.viewer.env(), capture_output=True,
                              text=True, **kwargs)

    # --- one scenario --------------------------------------------------------------------

    def run_scenario(self, system, scenario, server, viewer, port, viewer_port):
        args = self.args
        prefix = os.path.join(self.work, f"{system}-{scenario}")
        processes = Processes()
        try:
            if scenario == "text":
                processes.start(["xterm", "-geometry", TERMINAL_GEOMETRY, "-e", "cat", self.fifo],
                                self.host.env(), prefix + "-xterm.log")
            seconds = args.warmup + args.seconds + 1.5
            animation_command, animation_env = self.animation_for(system, scenario, args.fps, seconds,
                                                                  prefix + "-drawn.txt")
            if scenario == "text":
                animation_command += ["--text-to", self.fifo]
            animation = processes.start(animation_command, animation_env, prefix + "-animation.log")
            time.sleep(args.warmup)
            desktop = self.host_desktop(system)
            pids = {"server": socket_pid(port, "sport") or server.pid,
                    "viewer": socket_pid(viewer_port, "dport") or viewer.pid,
                    "host X": desktop.server_pid, "viewer X": self.viewer.server_pid}
            if system in GNOME_SYSTEMS:
                pids["host PipeWire"] = desktop.pipewire_pid
            cpu_before = {k: cpu_seconds(p) for k, p in pids.items()}
            wire_before = wire_bytes(port)
            measure_start = time.monotonic()
            sampled = self.sample(["--seconds", str(args.seconds), "--log", prefix + "-seen.txt"])
            cpu_after = {k: cpu_seconds(p) for k, p in pids.items()}
            wire_after = wire_bytes(port)
            measured = time.monotonic() - measure_start
            animation.wait(timeout=30)
        finally:
            processes.stop_all()
        alive = all(running(pids[k]) for k in ("server", "viewer"))
        for name, process in (("server", server), ("viewer", viewer)):
            if process.poll() is not None:
                log(f"{system} {scenario}: the {name} ended with status {process.returncode}")
        result = analyse(prefix + "-drawn.txt", prefix + "-seen.txt", args.seconds)
        result.update({
            "link": self.link.name, "system": system, "scenario": scenario, "alive": alive,
            "cpu": {k: round(cpu_after[k] - cpu_before[k], 2) for k in pids},
            "sent_bytes": wire_after[0] - wire_before[0],
            "received_bytes": wire_after[1] - wire_before[1],
            "sent_mbit_per_second": round((wire_after[0] - wire_before[0]) * 8 / 1e6 / measured, 2),
            "sampler": sampled.stderr.strip(),
        })
        return result


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def soak(bench, seconds):
    """Continuous pictures of a changing window; resident memory of host and viewer over time."""
    processes = Processes()
    rows = []
    try:
        server, viewer, port, _ = bench.start_hv("hv-drain", processes)
        drawn = os.path.join(bench.work, "soak-drawn.txt")
        animation = processes.start([bench.animation, "--scenario", "box", "--seconds", str(seconds + 30),
                                     "--x", str(STAMP_X), "--y", str(STAMP_Y), "--log", drawn],
                                    bench.host.env(), os.path.join(bench.work, "soak-animation.log"))
        time.sleep(10)
        start = time.monotonic()
        sent_start = wire_bytes(port)[0]
        while True:
            elapsed = time.monotonic() - start
            alive = server.poll() is None and viewer.poll() is None
            rows.append((round(elapsed), resident_kb(server.pid) if alive else 0,
                         resident_kb(viewer.pid) if alive else 0, (wire_bytes(port)[0] - sent_start) / 1e6))
            log(f"soak {rows[-1][0]:5d} s: host {rows[-1][1]} kB, viewer {rows[-1][2]} kB, {rows[-1][3]:.0f} MB sent")
            if elapsed >= seconds or not alive:
                break
            time.sleep(min(60, seconds - elapsed))
        stop(animation)
    finally:
        processes.stop_all()
    lines = ["| seconds | host RSS kB | viewer RSS kB | MB sent |", "|---:|---:|---:|---:|"]
    lines += [f"| {t} | {h} | {v} | {m:.0f} |" for t, h, v, m in rows]
    return "\n".join(lines)


def read_pairs(path):
    pairs = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                pairs.append((int(parts[0]), int(parts[1])))
    return pairs


def analyse(drawn_path, seen_path, seconds):
    drawn = read_pairs(drawn_path)
    seen = read_pairs(seen_path)
    if not seen:
        return {"updates_per_second": 0, "delivered": 0, "latency_median_ms": None, "latency_p95_ms": None,
                "frames_drawn": 0, "frames_seen": 0}
    start, end = seen[0][1], seen[-1][1]
    drawn_at = {}
    for frame, at in drawn:
        drawn_at[frame] = at    # numbers do not wrap within a run
    # Frames drawn while the sampler watched, less the last 300 ms that could not arrive yet.
    window = [f for f, at in drawn if start - 5e7 <= at <= start + seconds * 1e9 - 3e8]
    shown = {frame for frame, _ in seen}
    latencies = sorted((at - drawn_at[frame]) / 1e6 for frame, at in seen[1:] if frame in drawn_at)
    delivered = sum(1 for f in window if f in shown) / len(window) if window else 0
    return {
        "updates_per_second": round((len(seen) - 1) / max(1e-9, (end - start) / 1e9), 1) if len(seen) > 1 else 0,
        "delivered": round(delivered, 3),
        "latency_median_ms": round(statistics.median(latencies), 1) if latencies else None,
        "latency_p95_ms": round(latencies[int(0.95 * (len(latencies) - 1))], 1) if latencies else None,
        "frames_drawn": len(window),
        "frames_seen": len(seen),
    }


def table(results):
    lines = [
        f"| link | system | scenario | updates/s | frames shown | latency median ms | latency p95 ms | "
        f"CPU s server | CPU s viewer | CPU s server+viewer | kB sent | Mbit/s sent | kB received | "
        f"CPU s host X | CPU s viewer X |",
        "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for r in results:
        cpu = r["cpu"]
        lines.append(
            f"| {r['link']} | {r['system']} | {r['scenario']} | {r['updates_per_second']} | "
            f"{100 * r['delivered']:.1f}% | {r['latency_median_ms']} | {r['latency_p95_ms']} | "
            f"{cpu['server']:.2f} | {cpu['viewer']:.2f} | {cpu['server'] + cpu['viewer']:.2f} | "
            f"{r['sent_bytes'] / 1e3:.0f} | {r['sent_mbit_per_second']:.1f} | {r['received_bytes'] / 1e3:.0f} | "
            f"{cpu['host X']:.2f} | {cpu['viewer X']:.2f} |"
            + ("" if r["alive"] else " (a program ended)"))
    return "\n".join(lines)


def measure_link(args, link, work, save):
    """Every system and scenario over one link, in this process's network namespace; save(results)
    is called after each scenario."""
    bench = Bench(args, link, work)
    results = []
    try:
        for system in args.systems.split(","):
            processes = Processes()
            try:
                if system in GNOME_SYSTEMS:
                    bench.start_gnome()
                server, viewer, port, viewer_port = bench.start_system(system, processes)
                time.sleep(3)
                finder_command, finder_env = bench.animation_for(system, "box", 2, 600, "/dev/null")
                finder = processes.start(finder_command, finder_env, os.path.join(work, f"{system}-finder.log"))
                time.sleep(2)
                one_to_one = bench.show_at_one_to_one(system, viewer)
                stop(finder)
                if not one_to_one:
                    log(f"{link.name} {system}: the viewer does not show the desktop at 1:1; measured as shown")
                subprocess.run(["import", "-display", bench.viewer.display, "-window", "root",
                                os.path.join(work, f"{system}-viewer.png")], check=False)
                for scenario in args.scenarios.split(","):
                    log(f"{link.name} {system}: {scenario}")
                    result = bench.run_scenario(system, scenario, server, viewer, port, viewer_port)
                    result["one_to_one"] = one_to_one
                    results.append(result)
                    save(results)
                    log(json.dumps(result))
            finally:
                processes.stop_all()
                bench.stop_gnome()
                if link.shaped:
                    statistics = loopback_statistics()
                    with open(os.path.join(work, f"{system}-link.txt"), "w") as f:
                        f.write(statistics)
                    sent = sum(r["sent_bytes"] for r in results if r["system"] == system)
                    if shaped_bytes(statistics) < sent:
                        log(f"{link.name} {system}: the shaping passed {shaped_bytes(statistics)} bytes of the "
                            f"{sent} sent: the connection went around it")
                time.sleep(1)
    finally:
        bench.close()
    return results


def measure_link_in_namespace(args, link, work):
    """Runs this script again in a private network namespace for one shaped link; returns the
    results it saved (those of the scenarios that ran, should it fail part way)."""
    folder = os.path.join(work, link.name)
    os.makedirs(folder, exist_ok=True)
    saved = os.path.join(folder, "results.json")
    command = ["unshare", "--net", sys.executable, os.path.abspath(__file__), "--programs", args.programs,
               "--seconds", str(args.seconds), "--warmup", str(args.warmup), "--fps", str(args.fps),
               "--systems", args.systems, "--scenarios", args.scenarios, "--links", link.name,
               "--out", folder, "--inside-namespace", str(network_namespace()), "--results", saved]
    log(f"{link.name}: measured in a private network namespace, logs in {folder}")
    finished = subprocess.run(command)
    if finished.returncode != 0:
        log(f"{link.name}: the run in the namespace ended with status {finished.returncode}")
    if not os.path.exists(saved):
        return []
    with open(saved) as f:
        return json.load(f)


def save_json(path, earlier=()):
    """A function that writes the results it is given, after those of earlier, to path."""
    def save(results):
        with open(path, "w") as f:
            json.dump(list(earlier) + list(results), f, indent=1)
    return save


def measure_links(args, links, work, measure_link, measure_link_in_namespace):
    """Every link in turn, a shaped one in a private network namespace, the results so far kept
    in work/results.json after each scenario; returns them all."""
    path = os.path.join(work, "results.json")
    results = []
    for link in links:
        if link.shaped:
            results += measure_link_in_namespace(args, link, work)
        else:
            results += measure_link(args, link, work, save_json(path, list(results)))
        save_json(path)(results)
    return results


def publish(work, heading, table_text):
    """Prints the heading and the table and writes them to work/results.md."""
    text = heading + "\n\n" + table_text + "\n"
    print(text)
    with open(os.path.join(work, "results.md"), "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--programs", help="build tree with Hostara, Vistelle and bench/ (skips set-up and build)")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--warmup", type=float, default=3)
    parser.add_argument("--fps", type=float, default=30, help="animation frames a second (up to 240)")
    parser.add_argument("--systems", default=",".join(DEFAULT_SYSTEMS),
                        help="comma-separated, of " + ", ".join(SYSTEMS) + " (default: "
                             + ",".join(DEFAULT_SYSTEMS) + ")")
    parser.add_argument("--scenarios", default=",".join(SCENARIOS))
    parser.add_argument("--links", default="loopback",
                        help="comma-separated: loopback, RATE[kmg]bit (e.g. 20mbit), RATE[kmg]bit-Nms (e.g. 20mbit-40ms)")
    parser.add_argument("--out", default=os.path.join(ROOT, "build/e2e-bench"))
    parser.add_argument("--soak", type=float, help="seconds of continuous pictures, measuring memory")
    # A shaped link's run of this script inside its namespace: the outer namespace's inode, and
    # where to save the results.
    parser.add_argument("--inside-namespace", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--results", help=argparse.SUPPRESS)
    args = parser.parse_args()
    unknown = [s for s in args.systems.split(",") if s not in SYSTEMS]
    unknown += [s for s in args.scenarios.split(",") if s not in SCENARIOS]
    if unknown:
        parser.error("unknown system or scenario " + ", ".join(unknown))
    qt_systems = [s for s in args.systems.split(",") if s in QT_SYSTEMS]
    if qt_systems and "text" in args.scenarios.split(","):
        parser.error(f"the text scenario's terminal is an X client beside the X animation; "
                     f"{', '.join(qt_systems)} measure only idle, box and screen")
    if not 0 < args.fps <= 240:
        parser.error("--fps must be above 0 and at most 240")
    try:
        links = [Link(name) for name in args.links.split(",")]
    except ValueError as error:
        parser.error(str(error))
    if args.soak and any(link.shaped for link in links):
        parser.error("--soak runs on loopback only")
    if any(link.shaped for link in links) and os.geteuid() != 0:
        parser.error("shaped links need root: a network namespace and tc")

    if args.inside_namespace is not None:
        if len(links) != 1 or not args.results or not args.programs:
            parser.error("--inside-namespace takes one link, --results and --programs")
        prepare_namespace(args.inside_namespace)
        os.makedirs(args.out, exist_ok=True)
        measure_link(args, links[0], args.out, save_json(args.results))
        return

    if not args.programs:
        ensure_packages()
        subprocess.run([os.path.join(ROOT, "scripts/build.sh"), "release"], check=True)
        args.programs = os.path.join(ROOT, "build/release")
    args.programs = os.path.abspath(args.programs)
    needed = ["bench/e2e_animation", "bench/e2e_sampler", "bench/e2e_delay_relay", "Hostara/Hostara",
              "Vistelle/Vistelle"]
    if qt_systems:
        needed.append("bench/e2e_qt_animation")
    for program in needed:
        if not os.access(os.path.join(args.programs, program), os.X_OK):
            sys.exit(f"e2e-bench: {program} is not built in {args.programs}")
    if any(s in GNOME_SYSTEMS for s in qt_systems) and not shutil.which("mutter"):
        sys.exit("e2e-bench: the GNOME systems need mutter, pipewire and wireplumber (scripts/setup.sh)")

    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="hv-e2e-bench.", dir=args.out)
    if args.soak:
        bench = Bench(args, links[0], work)
        try:
            text = soak(bench, args.soak)
        finally:
            bench.close()
        stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
        print(f"Soak of {args.soak:g} s measured {stamp}.\n\n{text}")
        with open(os.path.join(work, "soak.md"), "w") as f:
            f.write(text + "\n")
        return
    results = measure_links(args, links, work, measure_link, measure_link_in_namespace)
    stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    publish(work, f"Measured {stamp} on {os.cpu_count()} cores, {args.seconds:g} s per scenario at {args.fps:g} "
                  f"animation frames a second; shaped links queue up to {LINK_QUEUE_MS} ms of their rate.", table(results))
    log(f"logs and results in {work}")


if __name__ == "__main__":
    main()
