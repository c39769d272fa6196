#!/usr/bin/env python3
"""Clipboard benchmark: how long a text copied on one display takes to be pasteable on the other.

Hostara shares a virtual display, Vistelle runs on a second one, connected with the clipboard
shared (the default). For each direction (host to viewer, viewer to host) and each size (1 KB
of ASCII, 2 MB of mixed one- to four-byte UTF-8), a text is copied with xclip on one display
and the other display is pasted from (xclip -o) every POLL_MS until it gives that text; the
time from starting the copying xclip to the first paste that gives the whole text is one
sample. It includes starting xclip (a few ms) and one whole paste of the text on the other
side, and has the polling's granularity (POLL_MS plus one xclip run, about 10 ms). Before each
sample a short text goes the same way and is waited for, so that the polls before the arrival
read a few bytes only and nothing else is in flight.

Links (--links, comma-separated), as in bench/e2e_bench.py (whose link machinery this reuses):
  loopback   the machine's loopback, as it is
  RATEbit    e.g. 20mbit: everything runs in a private network namespace (unshare --net)
             whose own loopback is shaped to RATE in each direction of the programs'
             connection (tc); nothing outside the namespace is touched. Needs root.

  bench/clipboard_bench.py [--programs build/release] [--links loopback,20mbit] [--repeats 5]
                           [--out build/clipboard-bench]

Prints a Markdown table (median, fastest and slowest of the repeats, in ms) and writes it with
the programs' logs to --out. Everything it starts is stopped at the end.
"""
import argparse
import datetime
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_bench  # noqa: E402  (the displays and the shaped links)

ROOT = e2e_bench.ROOT
HOST_DISPLAY_BASE = 191
VIEWER_DISPLAY_BASE = 196
POLL_MS = 5
ARRIVAL_SECONDS = 30
DIRECTIONS = ["host to viewer", "viewer to host"]


def log(text):
    print(f"clipboard-bench: {text}", file=sys.stderr, flush=True)


def end(process):
    """Ends a process this script started (each is a single program, no wrapper)."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def texts():
    """The measured texts by name: 1 KB of ASCII, and 2 MB of numbered lines mixing one- to
    four-byte characters."""
    small = ("The quick brown fox jumps over the lazy dog. " * 30)[:1023] + "\n"
    large = []
    size = 0
    line = 0
    while size < 2_000_000:
        piece = f"line {line}: caf\u00e9 \u30c7\u30fc\u30bf \U0001F600 end\n".encode()
        large.append(piece)
        size += len(piece)
        line += 1
    return {"1 KB": small.encode(), "2 MB": b"".join(large)}


def paste(display):
    """What a paste on the display gives; None when nobody owns the clipboard there."""
    env = dict(os.environ, DISPLAY=display)
    done = subprocess.run(["timeout", "10", "xclip", "-selection", "clipboard", "-o"], env=env,
                          capture_output=True)
    return done.stdout if done.returncode == 0 else None


class Copier:
    """The xclip that owns a display's clipboard; a new copy replaces it (the old one is ended
    only after the new one has taken the clipboard, which it gives up to it anyway)."""

    def __init__(self, display, work, name):
        self.display = display
        self.work = work
        self.name = name
        self.process = None
        self.previous = None
        self.count = 0

    def copy(self, text):
        """Starts an xclip that copies text; returns the time it was started."""
        self.count += 1
        path = os.path.join(self.work, f"{self.name}-{self.count % 2}.txt")
        with open(path, "wb") as f:
            f.write(text)
        self.previous = self.process
        started = time.monotonic()
        self.process = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i", path],
                                        env=dict(os.environ, DISPLAY=self.display), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        return started

    def retire_previous(self):
        if self.previous:
            end(self.previous)
            self.previous = None

    def close(self):
        self.retire_previous()
        if self.process:
            end(self.process)


def wait_for_paste(display, text, seconds=ARRIVAL_SECONDS):
    """Polls the display's clipboard until it gives text; the time it first did, or None."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if paste(display) == text:
            return time.monotonic()
        time.sleep(POLL_MS / 1000)
    return None


class Bench:
    def __init__(self, args, link, work):
        self.args = args
        self.link = link
        self.work = work
        self.host = e2e_bench.Session(work, "host-display", HOST_DISPLAY_BASE, "1920x1080x24")
        self.viewer = e2e_bench.Session(work, "viewer-display", VIEWER_DISPLAY_BASE, "1920x1080x24")
        self.programs = []
        self.logs = []

    def close(self):
        for process in reversed(self.programs):
            end(process)
        for f in self.logs:
            f.close()
        self.viewer.stop()
        self.host.stop()

    def start(self, command, env, log_path):
        out = open(log_path, "ab")
        self.logs.append(out)
        process = subprocess.Popen(command, env=env, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        self.programs.append(process)
        return process

    def start_programs(self):
        port = e2e_bench.free_port(54300)
        folder = os.path.join(self.work, "programs")
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        for program in ("Hostara", "Vistelle"):
            shutil.copy(os.path.join(self.args.programs, program, program), folder)
        with open(os.path.join(folder, "Hostara.ini"), "w") as f:
            f.write(f"[SYSTEM]\nLISTENPORT={port}\nLOCALONLY=1\nBCON=0\nCLIPBOARD=1\n")
        with open(os.path.join(folder, "Vistelle.ini"), "w") as f:
            f.write(f"[SYSTEM]\nHOSTNAME=127.0.0.1\nCONNECTPORT={port}\nCLIPBOARD=1\n")
        host = self.start([os.path.join(folder, "Hostara"), "--unattended", "-S500"],
                          dict(self.host.env(), XDG_RUNTIME_DIR=runtime), os.path.join(self.work, "hostara.log"))
        if not e2e_bench.wait_for(lambda: e2e_bench.port_listening(port) or host.poll() is not None, 20) \
                or host.poll() is not None:
            raise RuntimeError(f"Hostara did not listen; see {self.work}/hostara.log")
        if self.link.shaped:
            e2e_bench.shape_loopback(self.link, port)
        self.start([os.path.join(folder, "Vistelle"), "-S500", f"127.0.0.1:{port}"],
                   dict(self.viewer.env(), XDG_RUNTIME_DIR=runtime), os.path.join(self.work, "vistelle.log"))
        if not e2e_bench.wait_for(lambda: e2e_bench.port_connected(port), 20):
            raise RuntimeError("Vistelle did not connect")
        # Each side has the other's offer of the clipboard with the first exchange of messages.
        time.sleep(3)

    def measure(self, direction, name, text, copiers):
        source, target = (self.host, self.viewer) if direction == DIRECTIONS[0] else (self.viewer, self.host)
        copier = copiers[direction]
        samples = []
        for repeat in range(self.args.repeats):
            marker = f"ready {direction} {name} {repeat}\n".encode()
            copier.copy(marker)
            if wait_for_paste(target.display, marker) is None:
                raise RuntimeError(f"{direction}: a short text never arrived")
            copier.retire_previous()
            started = copier.copy(text)
            arrived = wait_for_paste(target.display, text)
            copier.retire_previous()
            if arrived is None:
                log(f"{self.link.name} {direction} {name}: not pasteable within {ARRIVAL_SECONDS} s")
                continue
            samples.append((arrived - started) * 1000)
        return samples

    def run(self, save):
        self.start_programs()
        copiers = {DIRECTIONS[0]: Copier(self.host.display, self.work, "host-copy"),
                   DIRECTIONS[1]: Copier(self.viewer.display, self.work, "viewer-copy")}
        results = []
        try:
            for name, text in texts().items():
                for direction in DIRECTIONS:
                    samples = self.measure(direction, name, text, copiers)
                    result = {"link": self.link.name, "direction": direction, "size": name,
                              "bytes": len(text), "samples_ms": [round(s, 1) for s in samples]}
                    results.append(result)
                    save(results)
                    log(json.dumps(result))
        finally:
            for copier in copiers.values():
                copier.close()
        if self.link.shaped:
            with open(os.path.join(self.work, "link.txt"), "w") as f:
                f.write(e2e_bench.loopback_statistics())
        return results


def table(results):
    lines = ["| link | direction | text | median ms | fastest ms | slowest ms | samples |",
             "|---|---|---|---:|---:|---:|---:|"]
    for r in results:
        s = r["samples_ms"]
        if s:
            lines.append(f"| {r['link']} | {r['direction']} | {r['size']} | {statistics.median(s):.0f} | "
                         f"{min(s):.0f} | {max(s):.0f} | {len(s)} |")
        else:
            lines.append(f"| {r['link']} | {r['direction']} | {r['size']} | - | - | - | 0 |")
    return "\n".join(lines)


def measure_link(args, link, work, save):
    bench = Bench(args, link, work)
    try:
        return bench.run(save)
    finally:
        bench.close()


def measure_link_in_namespace(args, link, work):
    """Runs this script again in a private network namespace for one shaped link."""
    folder = os.path.join(work, link.name)
    os.makedirs(folder, exist_ok=True)
    saved = os.path.join(folder, "results.json")
    command = ["unshare", "--net", sys.executable, os.path.abspath(__file__), "--programs", args.programs,
               "--repeats", str(args.repeats), "--links", link.name, "--out", folder,
               "--inside-namespace", str(e2e_bench.network_namespace()), "--results", saved]
    log(f"{link.name}: measured in a private network namespace, logs in {folder}")
    finished = subprocess.run(command)
    if finished.returncode != 0:
        log(f"{link.name}: the run in the namespace ended with status {finished.returncode}")
    if not os.path.exists(saved):
        return []
    with open(saved) as f:
        return json.load(f)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--programs", default=os.path.join(ROOT, "build/release"),
                        help="build tree with Hostara and Vistelle")
    parser.add_argument("--links", default="loopback", help="comma-separated: loopback, RATE[kmg]bit (e.g. 20mbit)")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--out", default=os.path.join(ROOT, "build/clipboard-bench"))
    parser.add_argument("--inside-namespace", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--results", help=argparse.SUPPRESS)
    args = parser.parse_args()
    try:
        links = [e2e_bench.Link(name) for name in args.links.split(",")]
    except ValueError as error:
        parser.error(str(error))
    if any(link.round_trip_ms for link in links):
        parser.error("links with a round trip are not measured here")
    if any(link.shaped for link in links) and os.geteuid() != 0:
        parser.error("shaped links need root: a network namespace and tc")
    if args.repeats < 1:
        parser.error("--repeats must be at least 1")
    args.programs = os.path.abspath(args.programs)
    for program in ("Hostara/Hostara", "Vistelle/Vistelle"):
        if not os.access(os.path.join(args.programs, program), os.X_OK):
            sys.exit(f"clipboard-bench: {program} is not built in {args.programs}")
    if not shutil.which("xclip"):
        sys.exit("clipboard-bench: xclip is missing (scripts/packages.txt)")

    if args.inside_namespace is not None:
        if len(links) != 1 or not args.results:
            parser.error("--inside-namespace takes one link and --results")
        e2e_bench.prepare_namespace(args.inside_namespace)
        os.makedirs(args.out, exist_ok=True)
        measure_link(args, links[0], args.out, e2e_bench.save_json(args.results))
        return

    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="hv-clipboard-bench.", dir=args.out)
    results = e2e_bench.measure_links(args, links, work, measure_link, measure_link_in_namespace)
    stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    e2e_bench.publish(work, f"Measured {stamp} on {os.cpu_count()} cores, {args.repeats} copies each, pasted every "
                            f"{POLL_MS} ms plus one xclip run; shaped links queue up to {e2e_bench.LINK_QUEUE_MS} ms "
                            f"of their rate.", table(results))
    log(f"logs and results in {work}")


if __name__ == "__main__":
    main()
