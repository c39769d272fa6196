#!/usr/bin/env python3
"""End-to-end benchmark: an animation on a host display, seen through a viewer on a second.

The host's display (Xvfb 1920x1080, openbox) shows an animation of known frame times
(bench/e2e/e2e_animation); the viewer runs on a second display (2560x1600) large enough to show
the whole desktop at 1:1; a sampler (bench/e2e/e2e_sampler) reads the animation's frame stamp
from the viewer's screen and logs when each frame first shows there. Scenarios:

  idle  a counter only (the stamp, 420 x 12 pixels, a new number each frame)
  box   a 640 x 480 area under the stamp changing every frame
  text  a terminal scrolling one line each frame, beside the stamp

Measured for each: delivered updates per second, the share of animation frames that showed,
latency (drawn on the host's display to shown on the viewer's) median and 95th percentile, CPU
seconds of the sharing program and of the viewer (and of each display server, for reference)
over the measuring time, and the bytes on the wire in both directions.

Systems: Hostara + Vistelle with one message per send notification (HV_SEND_PACING=event) and
with the draining pump (the default); as references, two screen-scraping servers from Debian
(x0vncserver and x11vnc), each viewed with Debian's vncviewer at its default settings.

  bench/e2e_bench.py [--programs build/release] [--seconds 20] [--fps 30]
                     [--systems hv-event,hv-drain,x0vncserver,x11vnc] [--scenarios idle,box,text]
                     [--out build/e2e-bench]
  bench/e2e_bench.py --soak SECONDS [--programs build/release]

--soak runs Hostara and Vistelle (draining pump) for that long on the box scenario, pictures
one after the other without a pause, and prints the resident memory of both at the start, every
minute and at the end, with the pictures delivered.

Installs the packages it needs (scripts/packages.txt and the references), builds the release
tree unless --programs is given, prints a Markdown table and writes it with the raw logs to
--out. Everything it starts is stopped at the end.
"""
import argparse
import datetime
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REFERENCE_PACKAGES = ["tigervnc-scraping-server", "x11vnc", "tigervnc-viewer", "iproute2"]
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
}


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


class Bench:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.animation = os.path.join(args.programs, "bench/e2e_animation")
        self.sampler = os.path.join(args.programs, "bench/e2e_sampler")
        self.host = Session(work, "host-display", HOST_DISPLAY_BASE, "1920x1080x24")
        self.viewer = Session(work, "viewer-display", VIEWER_DISPLAY_BASE, "2560x1600x24")
        self.fifo = os.path.join(work, "terminal.fifo")
        os.mkfifo(self.fifo)

    def close(self):
        self.viewer.stop()
        self.host.stop()

    # --- the systems -----------------------------------------------------------------------

    def start_system(self, name, processes):
        """Starts the sharing program and the viewer; returns (server, viewer, port)."""
        if name.startswith("hv-"):
            return self.start_hv(name, processes)
        port = free_port(5921)
        logs = os.path.join(self.work, f"{name}.log")
        if name == "x0vncserver":
            command = ["x0vncserver", "-display", self.host.display, "-rfbport", str(port),
                       "-SecurityTypes", "None", "-localhost"]
        else:
            command = ["x11vnc", "-display", self.host.display, "-rfbport", str(port), "-nopw",
                       "-forever", "-localhost", "-quiet"]
        server = processes.start(command, self.host.env(), logs)
        if not wait_for(lambda: port_listening(port), 20):
            raise RuntimeError(f"{name} did not listen; see {logs}")
        viewer = processes.start(["vncviewer", "-SecurityTypes", "None", "-AlertOnFatalError=0",
                                  f"127.0.0.1::{port}"], self.viewer.env(),
                                 os.path.join(self.work, f"{name}-vncviewer.log"))
        if not wait_for(lambda: port_connected(port), 20):
            raise RuntimeError(f"vncviewer did not connect to {name}")
        return server, viewer, port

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
        with open(os.path.join(folder, "Vistelle.ini"), "w") as f:
            f.write(f"[SYSTEM]\nHOSTNAME=127.0.0.1\nCONNECTPORT={port}\n")
        pacing = {"HV_SEND_PACING": "event"} if name == "hv-event" else {}
        host_env = dict(self.host.env(), XDG_RUNTIME_DIR=runtime, **pacing)
        viewer_env = dict(self.viewer.env(), XDG_RUNTIME_DIR=runtime, **pacing)
        server = processes.start([os.path.join(folder, "Hostara"), "--unattended"], host_env,
                                 os.path.join(self.work, f"{name}-hostara.log"))
        if not wait_for(lambda: port_listening(port) or server.poll() is not None, 20) or server.poll() is not None:
            raise RuntimeError(f"Hostara did not listen; see {self.work}/{name}-hostara.log")
        viewer = processes.start([os.path.join(folder, "Vistelle"), f"127.0.0.1:{port}"], viewer_env,
                                 os.path.join(self.work, f"{name}-vistelle.log"))
        if not wait_for(lambda: port_connected(port), 20):
            raise RuntimeError("Vistelle did not connect")
        return server, viewer, port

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

    def run_scenario(self, system, scenario, server, viewer, port):
        args = self.args
        prefix = os.path.join(self.work, f"{system}-{scenario}")
        processes = Processes()
        try:
            if scenario == "text":
                processes.start(["xterm", "-geometry", TERMINAL_GEOMETRY, "-e", "cat", self.fifo],
                                self.host.env(), prefix + "-xterm.log")
            seconds = args.warmup + args.seconds + 1.5
            animation_command = [self.animation, "--scenario", scenario, "--fps", str(args.fps),
                                 "--seconds", str(seconds), "--x", str(STAMP_X), "--y", str(STAMP_Y),
                                 "--log", prefix + "-drawn.txt"]
            if scenario == "text":
                animation_command += ["--text-to", self.fifo]
            animation = processes.start(animation_command, self.host.env(), prefix + "-animation.log")
            time.sleep(args.warmup)
            pids = {"server": socket_pid(port, "sport") or server.pid, "viewer": socket_pid(port, "dport") or viewer.pid,
                    "host X": self.host.server_pid, "viewer X": self.viewer.server_pid}
            cpu_before = {k: cpu_seconds(p) for k, p in pids.items()}
            wire_before = wire_bytes(port)
            sampled = self.sample(["--seconds", str(args.seconds), "--log", prefix + "-seen.txt"])
            cpu_after = {k: cpu_seconds(p) for k, p in pids.items()}
            wire_after = wire_bytes(port)
            animation.wait(timeout=30)
        finally:
            processes.stop_all()
        alive = all(os.path.exists(f"/proc/{pids[k]}") for k in ("server", "viewer"))
        result = analyse(prefix + "-drawn.txt", prefix + "-seen.txt", args.seconds)
        result.update({
            "system": system, "scenario": scenario, "alive": alive,
            "cpu": {k: round(cpu_after[k] - cpu_before[k], 2) for k in pids},
            "sent_bytes": wire_after[0] - wire_before[0],
            "received_bytes": wire_after[1] - wire_before[1],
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
        server, viewer, port = bench.start_hv("hv-drain", processes)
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
        f"| system | scenario | updates/s | frames shown | latency median ms | latency p95 ms | "
        f"CPU s server | CPU s viewer | CPU s server+viewer | kB sent | kB received | CPU s host X | CPU s viewer X |",
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for r in results:
        cpu = r["cpu"]
        lines.append(
            f"| {r['system']} | {r['scenario']} | {r['updates_per_second']} | {100 * r['delivered']:.1f}% | "
            f"{r['latency_median_ms']} | {r['latency_p95_ms']} | {cpu['server']:.2f} | {cpu['viewer']:.2f} | "
            f"{cpu['server'] + cpu['viewer']:.2f} | {r['sent_bytes'] / 1e3:.0f} | {r['received_bytes'] / 1e3:.0f} | "
            f"{cpu['host X']:.2f} | {cpu['viewer X']:.2f} |"
            + ("" if r["alive"] else " (a program ended)"))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--programs", help="build tree with Hostara, Vistelle and bench/ (skips set-up and build)")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--warmup", type=float, default=3)
    parser.add_argument("--fps", type=float, default=30)
    parser.add_argument("--systems", default=",".join(SYSTEMS))
    parser.add_argument("--scenarios", default="idle,box,text")
    parser.add_argument("--out", default=os.path.join(ROOT, "build/e2e-bench"))
    parser.add_argument("--soak", type=float, help="seconds of continuous pictures, measuring memory")
    args = parser.parse_args()
    systems = args.systems.split(",")
    unknown = [s for s in systems if s not in SYSTEMS]
    if unknown:
        parser.error("unknown system " + ", ".join(unknown))
    if not args.programs:
        ensure_packages()
        subprocess.run([os.path.join(ROOT, "scripts/build.sh"), "release"], check=True)
        args.programs = os.path.join(ROOT, "build/release")
    args.programs = os.path.abspath(args.programs)
    for program in ("bench/e2e_animation", "bench/e2e_sampler", "Hostara/Hostara", "Vistelle/Vistelle"):
        if not os.access(os.path.join(args.programs, program), os.X_OK):
            sys.exit(f"e2e-bench: {program} is not built in {args.programs}")

    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="hv-e2e-bench.", dir=args.out)
    bench = Bench(args, work)
    if args.soak:
        try:
            text = soak(bench, args.soak)
        finally:
            bench.close()
        stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
        print(f"Soak of {args.soak:g} s measured {stamp}.\n\n{text}")
        with open(os.path.join(work, "soak.md"), "w") as f:
            f.write(text + "\n")
        return
    results = []
    try:
        for system in systems:
            processes = Processes()
            try:
                server, viewer, port = bench.start_system(system, processes)
                time.sleep(3)
                finder = processes.start([bench.animation, "--scenario", "box", "--fps", "2", "--seconds", "600",
                                          "--x", str(STAMP_X), "--y", str(STAMP_Y), "--log", "/dev/null"],
                                         bench.host.env(), os.path.join(work, f"{system}-finder.log"))
                time.sleep(2)
                one_to_one = bench.show_at_one_to_one(system, viewer)
                stop(finder)
                if not one_to_one:
                    log(f"{system}: the viewer does not show the desktop at 1:1; measured as shown")
                subprocess.run(["import", "-display", bench.viewer.display, "-window", "root",
                                os.path.join(work, f"{system}-viewer.png")], check=False)
                for scenario in args.scenarios.split(","):
                    log(f"{system}: {scenario}")
                    result = bench.run_scenario(system, scenario, server, viewer, port)
                    result["one_to_one"] = one_to_one
                    results.append(result)
                    log(json.dumps(result))
            finally:
                processes.stop_all()
                time.sleep(1)
    finally:
        bench.close()

    stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    text = (f"Measured {stamp} on {os.cpu_count()} cores, {args.seconds:g} s per scenario at {args.fps:g} "
            f"animation frames a second.\n\n" + table(results) + "\n")
    print(text)
    with open(os.path.join(work, "results.md"), "w") as f:
        f.write(text)
    with open(os.path.join(work, "results.json"), "w") as f:
        json.dump(results, f, indent=1)
    log(f"logs and results in {work}")


if __name__ == "__main__":
    main()
