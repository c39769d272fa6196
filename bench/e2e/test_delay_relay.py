#!/usr/bin/env python3
"""Checks of the end-to-end benchmark's delay relay, over 127.0.0.1.

  test_delay_relay.py PATH/TO/e2e_delay_relay

- a message and its answer take the round trip (twice the delay) and not much more;
- bytes arrive intact and in order both ways at once, and an end of stream is passed on after
  the last of them;
- a far end that reads nothing stops the near end's writes after a bounded amount;
- a target that does not listen closes the accepted connection instead of holding it.
"""
import os
import random
import socket
import subprocess
import sys
import threading
import time
import unittest

RELAY = None
DELAY_MS = 20
MAX_QUEUED = 256 * 1024


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def receive_all(sock):
    parts = []
    while True:
        part = sock.recv(1 << 16)
        if not part:
            return b"".join(parts)
        parts.append(part)


class Target:
    """A listening socket whose single connection is handed to `serve` in a thread."""

    def __init__(self, serve):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.result = None
        self.thread = threading.Thread(target=self._run, args=(serve,), daemon=True)
        self.thread.start()

    def _run(self, serve):
        connection, _ = self.listener.accept()
        with connection:
            self.result = serve(connection)

    def close(self):
        self.listener.close()


class RelayTest(unittest.TestCase):
    def start_relay(self, target_port):
        port = free_port()
        relay = subprocess.Popen([RELAY, "--listen", str(port), "--to", f"127.0.0.1:{target_port}",
                                  "--delay-ms", str(DELAY_MS), "--max-queued", str(MAX_QUEUED)])
        self.addCleanup(lambda: (relay.kill(), relay.wait()))
        end = time.monotonic() + 5
        while time.monotonic() < end:
            try:
                return socket.create_connection(("127.0.0.1", port), timeout=10)
            except ConnectionRefusedError:
                time.sleep(0.02)
        self.fail("the relay did not listen")

    def test_round_trip_is_twice_the_delay(self):
        def echo(connection):
            while data := connection.recv(100):
                connection.sendall(data)
        target = Target(echo)
        self.addCleanup(target.close)
        client = self.start_relay(target.port)
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        times = []
        for i in range(10):
            start = time.monotonic()
            client.sendall(b"ping %d" % i)
            self.assertEqual(client.recv(100), b"ping %d" % i)
            times.append((time.monotonic() - start) * 1000)
        client.close()
        self.assertGreaterEqual(min(times), 2 * DELAY_MS)
        self.assertLess(sorted(times)[len(times) // 2], 2 * DELAY_MS + 15, times)

    def test_bytes_arrive_intact_both_ways_then_the_end(self):
        down = random.Random(1).randbytes(6 << 20)
        up = random.Random(2).randbytes(5 << 20)

        def exchange(connection):
            sender = threading.Thread(target=lambda: (connection.sendall(down), connection.shutdown(socket.SHUT_WR)))
            sender.start()
            received = receive_all(connection)
            sender.join()
            return received
        target = Target(exchange)
        self.addCleanup(target.close)
        client = self.start_relay(target.port)
        sender = threading.Thread(target=lambda: (client.sendall(up), client.shutdown(socket.SHUT_WR)))
        sender.start()
        received = receive_all(client)
        sender.join()
        target.thread.join(10)
        client.close()
        self.assertTrue(received == down, f"{len(received)} bytes arrived of {len(down)}")
        self.assertTrue(target.result == up, f"{len(target.result or b'')} bytes arrived of {len(up)}")

    def test_a_far_end_that_reads_nothing_stops_the_writer(self):
        release = threading.Event()
        target = Target(lambda connection: release.wait(30))
        self.addCleanup(target.close)
        self.addCleanup(release.set)
        client = self.start_relay(target.port)
        client.setblocking(False)
        written = 0
        block = bytes(1 << 16)
        stalled_since = None
        while written < (256 << 20):
            try:
                written += client.send(block)
                stalled_since = None
            except BlockingIOError:
                stalled_since = stalled_since or time.monotonic()
                if time.monotonic() - stalled_since > 1:
                    break
                time.sleep(0.01)
        client.close()
        # The relay's queue plus the kernel's buffers of three sockets, not an unbounded heap.
        self.assertLess(written, 64 << 20)

    def test_a_target_that_does_not_listen_closes_the_connection(self):
        client = self.start_relay(free_port())
        client.settimeout(5)
        try:
            self.assertEqual(client.recv(10), b"")
        except ConnectionResetError:
            pass
        client.close()


if __name__ == "__main__":
    RELAY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
