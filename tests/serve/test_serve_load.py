# SPDX-License-Identifier: LGPL-2.1-or-later
"""vessaro-serve under load: 32 MJPEG clients over four channels for 20 s,
8 of which never read a byte. Every reading client gets at least 90 % of its
channel's frames, the server's resident set grows by less than 32 MiB, and
the page and /state still answer within 1 s. Then the 8 that never read are
closed once they took no frame for 30 s, and the readers go on."""
import re
import selectors
import socket
import time
import urllib.request

CHANNELS = 4
CLIENTS = 32
STALLED = 8
SECONDS = 20
BOUNDARY = b"--vessaroframe\r\n"


class StreamReader:
    """One stream client: parses the parts as they come and keeps the frame
    numbers it got."""

    def __init__(self, port, channel):
        self.channel = channel
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.socket.sendall(f"GET /channel/{channel}/stream.mjpeg HTTP/1.1\r\n"
                            "Host: test\r\n\r\n".encode())
        self.socket.setblocking(False)
        self.buffer = b""
        self.headers_seen = False
        self.frames = []

    def feed(self):
        chunk = self.socket.recv(1 << 20)
        if not chunk:
            raise AssertionError(f"channel {self.channel}: the server closed the stream")
        self.buffer += chunk
        if not self.headers_seen:
            end = self.buffer.find(b"\r\n\r\n")
            if end < 0:
                return
            assert self.buffer.startswith(b"HTTP/1.1 200"), self.buffer[:100]
            self.buffer = self.buffer[end + 4:]
            self.headers_seen = True
        while True:
            end = self.buffer.find(b"\r\n\r\n")
            if end < 0:
                return
            head = self.buffer[:end].decode("latin-1")
            assert head.startswith(BOUNDARY.decode()), head[:100]
            length = int(re.search(r"Content-Length: (\d+)", head).group(1))
            total = end + 4 + length + 2
            if len(self.buffer) < total:
                return
            assert self.buffer[end + 4:end + 6] == b"\xff\xd8"
            self.frames.append(int(re.search(r"X-Frame-Number: (\d+)", head).group(1)))
            self.buffer = self.buffer[total:]


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        return int(re.search(r"VmRSS:\s+(\d+) kB", status.read()).group(1))


def timed_get(url):
    start = time.monotonic()
    with urllib.request.urlopen(url, timeout=5) as answer:
        answer.read()
        assert answer.status == 200
    return time.monotonic() - start


def test_32_clients_8_of_them_stalled(servers):
    server = servers(channels=CHANNELS, size=(384, 288))
    pid = server.process.pid
    stalled = []
    for i in range(STALLED):
        client = socket.create_connection(("127.0.0.1", server.port), timeout=5)
        # A small window, so that the server meets a full socket soon.
        client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        client.sendall(f"GET /channel/{i % CHANNELS + 1}/stream.mjpeg HTTP/1.1\r\n"
                       "Host: test\r\n\r\n".encode())
        stalled.append(client)
    burst = time.monotonic()
    readers = [StreamReader(server.port, i % CHANNELS + 1) for i in range(CLIENTS - STALLED)]
    selector = selectors.DefaultSelector()
    for reader in readers:
        selector.register(reader.socket, selectors.EVENT_READ, reader)
    # All 32 at once: each is answered, none left for TCP to try again.
    while not all(reader.frames for reader in readers) and time.monotonic() < burst + 5:
        for key, _ in selector.select(timeout=0.1):
            key.data.feed()
    assert time.monotonic() - burst < 1, "the streams took more than 1 s to start"

    def read_for(seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for key, _ in selector.select(timeout=0.1):
                key.data.feed()

    read_for(2)  # every stream going, the stalled ones filled up
    start_kib = resident_kib(pid)
    for reader in readers:
        reader.frames.clear()
    answer_times = []
    deadline = time.monotonic() + SECONDS
    while time.monotonic() < deadline:
        read_for(1)
        answer_times.append(timed_get(server.url))
        answer_times.append(timed_get(server.url + "state"))
    growth_kib = resident_kib(pid) - start_kib

    state = server.state()
    assert [c["clients"] for c in state["channels"]] == [CLIENTS // CHANNELS] * CHANNELS
    for reader in readers:
        frames = reader.frames
        assert frames, f"channel {reader.channel}: no frame"
        span = frames[-1] - frames[0] + 1
        assert len(set(frames)) == len(frames), "a frame was sent twice"
        assert len(frames) >= 0.9 * span, \
            f"channel {reader.channel}: {len(frames)} of {span} frames"
        assert span >= 0.9 * 25 * SECONDS, f"channel {reader.channel}: {span} frames in {SECONDS} s"
    assert growth_kib < 32 * 1024, f"resident set grew by {growth_kib} KiB"
    assert max(answer_times) < 1, f"slowest answer {max(answer_times):.2f} s"
    print(f"resident set grew by {growth_kib} KiB; slowest answer {max(answer_times):.3f} s; "
          f"frames per reader {min(len(r.frames) for r in readers)} to "
          f"{max(len(r.frames) for r in readers)}")

    # The clients that never read hold their places until they took no frame
    # for 30 s; the readers, still reading, keep theirs.
    readers_only = [(CLIENTS - STALLED) // CHANNELS] * CHANNELS
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        read_for(0.5)
        if [c["clients"] for c in server.state()["channels"]] == readers_only:
            break
    assert [c["clients"] for c in server.state()["channels"]] == readers_only, server.log()[-2000:]
    assert "it took no frame for 30 s" in server.log()
    for client in stalled:
        client.close()
    for reader in readers:
        reader.socket.close()
