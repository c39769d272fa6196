#!/usr/bin/env python3
"""Checks of the end-to-end benchmark's own helpers.

- a program counts as running while it runs, and not once it ended: neither when it was
  waited for nor while it is a zombie whose /proc entry is still there.
"""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import e2e_bench  # noqa: E402


def state_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


class Running(unittest.TestCase):
    def test_running_ended_and_unknown(self):
        live = subprocess.Popen(["sleep", "30"])
        zombie = subprocess.Popen(["true"])
        reaped = subprocess.Popen(["true"])
        reaped.wait()
        try:
            end = time.monotonic() + 5
            while state_of(zombie.pid) != "Z" and time.monotonic() < end:
                time.sleep(0.01)
            self.assertEqual(state_of(zombie.pid), "Z")
            cases = [("running", live.pid, True), ("ended, not waited for", zombie.pid, False),
                     ("ended and waited for", reaped.pid, False), ("no such process", 2**22 + 1, False)]
            for name, pid, expected in cases:
                with self.subTest(name):
                    self.assertEqual(e2e_bench.running(pid), expected)
        finally:
            live.kill()
            live.wait()
            zombie.wait()


if __name__ == "__main__":
    unittest.main()
