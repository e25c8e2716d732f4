#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Hostile RTSP clients, each followed by a good one that must be answered.

    hostile_clients.py HOST PORT PATH PID

Runs, against the server at HOST:PORT: garbage bytes, a 100 KB header, 50
slow clients sending a byte a second, a client that leaves in the middle of
a stream, a client that never reads its stream (while another client must
get its frames), and 1000 connects and disconnects. After each, a good client's
DESCRIBE of PATH must be answered 200 within 1 s, and the server (PID) must
still run. Prints the server's resident set after each step; exits 1 at the
first failure. Every loop and socket is bounded in time.
"""
import socket
import sys
import time

HOST, PORT, PATH, PID = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
URL = f"rtsp://{HOST}:{PORT}{PATH}"


def rss_kib():
    with open(f"/proc/{PID}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise SystemExit("the server is gone")


def connect():
    return socket.create_connection((HOST, PORT), timeout=5)


def read_reply(sock, deadline):
    data = b""
    while b"\r\n\r\n" not in data:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def good_client(step):
    start = time.monotonic()
    with connect() as sock:
        sock.sendall(f"DESCRIBE {URL} RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n"
                     .encode())
        try:
            reply = read_reply(sock, start + 1.0)
        except socket.timeout:
            reply = b""
    took = time.monotonic() - start
    ok = reply.startswith(b"RTSP/1.0 200")
    print(f"{step}: good client answered {reply[:15]!r} in {took:.3f} s; "
          f"server RSS {rss_kib()} KiB", flush=True)
    if not ok or took > 1.0:
        raise SystemExit(f"after {step}: the good client was not served within 1 s")


def garbage():
    with connect() as sock:
        block = bytes((i * 37 + 11) % 256 for i in range(65536))
        try:
            sock.sendall(block)
            sock.sendall(b"\r\n\r\n" + block)
        except OSError:
            pass  # the server may close it: that is its right


def big_header():
    with connect() as sock:
        request = (b"OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nX-Padding: " + b"a" * 100_000 +
                   b"\r\n\r\n")
        try:
            sock.sendall(request)
            read_reply(sock, time.monotonic() + 2)
        except OSError:
            pass


def slow_clients(count=50, seconds=3):
    sockets = [connect() for _ in range(count)]
    try:
        for second in range(seconds):
            for sock in sockets:
                try:
                    sock.sendall(b"OPTIONS * RTSP/1.0\r\n"[second:second + 1])
                except OSError:
                    pass
            if second == 1:
                good_client("while 50 slow clients send a byte a second")
            time.sleep(1)
    finally:
        for sock in sockets:
            sock.close()


def start_stream(sock, deadline):
    """DESCRIBE, SETUP (interleaved over the connection) and PLAY."""
    sock.sendall(f"DESCRIBE {URL} RTSP/1.0\r\nCSeq: 1\r\n\r\n".encode())
    reply = read_reply(sock, deadline)
    if b"Content-Length: " not in reply:
        raise SystemExit(f"DESCRIBE answered {reply!r}")
    length = int(reply.split(b"Content-Length: ")[1].split(b"\r\n")[0])
    body = reply.split(b"\r\n\r\n", 1)[1]
    while len(body) < length:
        body += sock.recv(4096)
    sock.sendall(f"SETUP {URL}/stream=0 RTSP/1.0\r\nCSeq: 2\r\n"
                 "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n".encode())
    reply = read_reply(sock, deadline)
    session = reply.split(b"Session: ")[1].split(b"\r\n")[0].split(b";")[0].decode()
    sock.sendall(f"PLAY {URL} RTSP/1.0\r\nCSeq: 3\r\nSession: {session}\r\n\r\n".encode())


def frames_for(seconds):
    """A reading client's frames in `seconds`: RTP packets with the marker bit."""
    with connect() as sock:
        end = time.monotonic() + seconds
        start_stream(sock, end + 5)
        data, frames = b"", 0
        while time.monotonic() < end:
            sock.settimeout(max(0.01, end - time.monotonic()))
            try:
                data += sock.recv(65536)
            except socket.timeout:
                break
            while True:  # interleaved packets: '$', channel, length, RTP
                start = data.find(b"$")
                if start < 0 or len(data) < start + 4:
                    break
                length = int.from_bytes(data[start + 2:start + 4], "big")
                if len(data) < start + 4 + length:
                    break
                packet = data[start + 4:start + 4 + length]
                if data[start + 1] == 0 and len(packet) > 1 and packet[1] & 0x80:
                    frames += 1
                data = data[start + 4 + length:]
        return frames


def leave_mid_stream():
    # Reads a little of the stream, then goes without TEARDOWN.
    with connect() as sock:
        deadline = time.monotonic() + 5
        start_stream(sock, deadline)
        got = 0
        while got < 20000 and time.monotonic() < deadline:
            got += len(sock.recv(65536))
        if got < 20000:
            raise SystemExit("the stream did not flow before the client left")


def never_reads():
    # A stream nobody reads fills its socket; the server must go on feeding
    # the others (25 frames a second; at least 40 % of them counts).
    with connect() as sock:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        start_stream(sock, time.monotonic() + 5)
        time.sleep(2)
        frames = frames_for(3)
        print(f"a reading client got {frames} frames in 3 s beside a client that never reads",
              flush=True)
        if frames < 30:
            raise SystemExit("a client that never reads held up the others")


def connect_and_leave(times=1000):
    for _ in range(times):
        sock = connect()
        sock.close()


good_client("at start")
before = rss_kib()
for step, run in [("garbage", garbage), ("a 100 KB header", big_header),
                  ("50 slow clients", slow_clients),
                  ("a client leaving mid-stream", leave_mid_stream),
                  ("a client that never reads", never_reads),
                  ("1000 connects and disconnects", connect_and_leave)]:
    run()
    good_client(step)
grown = rss_kib() - before
print(f"the server's resident set grew by {grown} KiB")
if grown > 32 * 1024:
    raise SystemExit("the server's resident set grew by more than 32 MiB")
print("hostile clients: passed")
