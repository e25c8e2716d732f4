# SPDX-License-Identifier: LGPL-2.1-or-later
"""vessaro-serve against hostile HTTP clients, each followed by a good
client that must be answered within 1 s while a stream client keeps getting
frames: garbage on the port, a 100 KB header, 50 connections sending a byte
a second (closed by the server once their request is 10 s late, as is a
connection idle between requests), a client leaving in the middle of a
frame, 1,000 connects and disconnects, and 300 clients leaving after an
answer. The server's resident set and descriptors stay bounded, and past
its connection limit it closes new connections at once.
Every socket and loop is bounded in time."""
import os
import re
import socket
import threading
import time

import pytest

from conftest import SANITIZED


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        return int(re.search(r"VmRSS:\s+(\d+) kB", status.read()).group(1))


def connect(port):
    return socket.create_connection(("127.0.0.1", port), timeout=5)


def closed_by_server(sock, seconds):
    """Whether the server closes `sock` within `seconds` (reads EOF or a reset)."""
    sock.settimeout(seconds)
    try:
        while sock.recv(65536):
            pass
        return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


class Viewer(threading.Thread):
    """A stream client that reads throughout and counts its parts."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.sock = connect(port)
        self.sock.sendall(b"GET /channel/1/stream.mjpeg HTTP/1.1\r\nHost: t\r\n\r\n")
        self.parts = 0
        self.stop = False
        self.start()

    def run(self):
        self.sock.settimeout(0.5)
        while not self.stop:
            try:
                chunk = self.sock.recv(1 << 16)
            except socket.timeout:
                continue
            if not chunk:
                return
            self.parts += chunk.count(b"--vessaroframe\r\n")


def good_client(server, step):
    start = time.monotonic()
    with connect(server.port) as sock:
        sock.sendall(b"GET /state HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n")
        sock.settimeout(1)
        try:
            reply = sock.recv(64)
        except socket.timeout:
            reply = b""
    took = time.monotonic() - start
    print(f"{step}: good client {reply[:15]!r} in {took:.3f} s, "
          f"resident {resident_kib(server.process.pid)} KiB", flush=True)
    assert reply.startswith(b"HTTP/1.1 200") and took < 1, f"after {step}: not served within 1 s"


def garbage(server):
    with connect(server.port) as sock:
        block = bytes((i * 37 + 11) % 256 for i in range(65536))
        try:
            sock.sendall(block + b"\r\n\r\n" + block)
        except OSError:
            pass  # the server may close it: its right
        assert closed_by_server(sock, 5)


def big_header(server):
    with connect(server.port) as sock:
        try:
            sock.sendall(b"GET /state HTTP/1.1\r\nHost: t\r\nX-Padding: " + b"a" * 100_000 +
                         b"\r\n\r\n")
        except OSError:
            pass
        sock.settimeout(5)
        try:
            reply = sock.recv(64)
        except (socket.timeout, ConnectionResetError):
            reply = b""
        assert not reply.startswith(b"HTTP/1.1 200"), "a 100 KB header was taken"


def leave_mid_frame(server):
    with connect(server.port) as sock:
        sock.sendall(b"GET /channel/1/stream.mjpeg HTTP/1.1\r\nHost: t\r\n\r\n")
        data = b""
        while data.count(b"--vessaroframe\r\n") < 2:
            data += sock.recv(4096)
        # Inside the second part's JPEG: the rest is left unread.


def connect_and_leave(server, times=1000):
    for _ in range(times):
        connect(server.port).close()


def sockets_open(pid):
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            count += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except FileNotFoundError:
            pass  # closed meanwhile
    return count


def ask_and_leave(server, times=300):
    # As browsers and scrapers do: a request without "Connection: close",
    # its answer, then the client closes while the server keeps the
    # connection for the next request. Each must be freed, its descriptor
    # closed (libsoup 3.2 left them all open).
    before = sockets_open(server.process.pid)
    for _ in range(times):
        with connect(server.port) as sock:
            sock.sendall(b"GET /state HTTP/1.1\r\nHost: t\r\n\r\n")
            assert sock.recv(12) == b"HTTP/1.1 200"
    time.sleep(0.2)
    left = sockets_open(server.process.pid) - before
    assert left < 10, f"{left} connections closed by their clients are still open"


@pytest.fixture
def server(servers):
    return servers(channels=1, size=(320, 240))


def test_hostile_clients(server):
    viewer = Viewer(server.port)
    try:
        good_client(server, "at start")
        before = resident_kib(server.process.pid)
        for step, run in [("garbage", garbage), ("a 100 KB header", big_header),
                          ("a client leaving mid-frame", leave_mid_frame),
                          ("1000 connects and disconnects", connect_and_leave),
                          ("300 clients leaving after an answer", ask_and_leave)]:
            run(server)
            good_client(server, step)

        # 50 connections sending a byte a second, and one idle after an
        # answer: the good clients are served meanwhile, and the server
        # closes all of them once 10 s are up.
        slow = [connect(server.port) for _ in range(50)]
        idle = connect(server.port)
        idle.sendall(b"GET /state HTTP/1.1\r\nHost: t\r\n\r\n")
        assert idle.recv(12) == b"HTTP/1.1 200"
        start = time.monotonic()
        for second in range(4):
            for sock in slow:
                sock.sendall(b"GET /state HTTP/1.1\r\n"[second:second + 1])
            good_client(server, f"while 50 slow clients send a byte a second ({second + 1} s)")
            time.sleep(max(0.0, start + second + 1 - time.monotonic()))
        deadline = start + 12
        for sock in slow + [idle]:
            assert closed_by_server(sock, max(0.1, deadline - time.monotonic())), \
                "a slow or idle connection was not closed within 12 s"
            sock.close()
        print(f"the slow and idle connections were closed after {time.monotonic() - start:.1f} s")
        good_client(server, "50 slow clients")
        # (The idle one is closed at once where libsoup is older than 3.3:
        # every answer says "Connection: close" there.)
        assert "its request did not come in whole within 10 s" in server.log()

        grown = resident_kib(server.process.pid) - before
        print(f"resident set grew by {grown} KiB")
        if not SANITIZED:
            assert grown < 32 * 1024, f"the resident set grew by {grown} KiB"
        parts = viewer.parts
        time.sleep(1)
        assert viewer.parts >= parts + 15, "the stream client was held up"
    finally:
        viewer.stop = True
        viewer.join(2)
        viewer.sock.close()


def test_connections_past_the_limit_are_closed_at_once(servers):
    # --max-clients 1: 1 stream + 64 other connections at most.
    server = servers("--max-clients", "1", channels=1)
    held = [connect(server.port) for _ in range(65)]
    try:
        assert not closed_by_server(held[-1], 0.2), "a connection within the limit was closed"
        with connect(server.port) as extra:
            assert closed_by_server(extra, 2), "a connection past the limit was kept"
        assert "65 connections are open already" in server.log()
    finally:
        for sock in held:
            sock.close()
    # Once they are gone, clients are served again.
    time.sleep(0.2)
    good_client(server, "after the connections past the limit")
