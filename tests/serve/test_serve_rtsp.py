# SPDX-License-Identifier: LGPL-2.1-or-later
"""vessaro-serve's RTSP side, from the same capture as its HTTP side, with
clients nobody here wrote: ffmpeg reads rtsp://.../channel1 for 4 s while
/state and /metrics count it, ffmpeg and rtspsrc log in with and without a
password, the client limit is shared with the MJPEG streams, and SIGTERM
ends a server with an RTSP client within 2 s."""
import os
import re
import shutil
import signal
import socket
import subprocess
import threading
import time

import pytest

from conftest import SERVE, Curl, poll

pytestmark = pytest.mark.skipif(not shutil.which("ffmpeg") or not shutil.which("gst-launch-1.0"),
                                reason="ffmpeg and gst-launch-1.0 are needed")


def ffmpeg(url, *options, seconds=None, frames=None):
    """ffmpeg's framecrc lines and log for `url` over RTSP (interleaved)."""
    limit = ["-t", str(seconds)] if seconds else ["-frames:v", str(frames)]
    result = subprocess.run(
        ["ffmpeg", "-nostdin", "-hide_banner", "-rtsp_transport", "tcp", *options, "-i", url,
         *limit, "-fps_mode", "passthrough", "-f", "framecrc", "-"],
        capture_output=True, text=True, timeout=30, check=False)
    return [line for line in result.stdout.splitlines() if not line.startswith("#")], result.stderr


def test_ffmpeg_reads_a_channel_and_the_server_counts_it(servers):
    server = servers(channels=2, size=(320, 240), rtsp=True)
    assert server.rtsp_url.startswith("rtsp://127.0.0.1:")
    counts = []

    def watch():  # /state and /metrics while ffmpeg reads
        time.sleep(2)
        state = server.state()["channels"][0]
        metrics = server.get("/metrics")[2].decode()
        counts.append((state["clientsByProtocol"], state["clients"], metrics))

    watcher = threading.Thread(target=watch)
    watcher.start()
    frames, log = ffmpeg(server.rtsp_url + "channel1", seconds=4)
    watcher.join()
    assert 85 <= len(frames) <= 110, f"{len(frames)} frames in 4 s\n{log}"
    assert re.search(r"Video: h264.*, 320x240", log), log
    by_protocol, clients, metrics = counts[0]
    assert by_protocol == {"mjpeg": 0, "rtsp": 1} and clients == 1
    assert 'vessaro_clients{channel="1",protocol="rtsp"} 1' in metrics
    assert 'vessaro_clients{channel="2",protocol="rtsp"} 0' in metrics
    # Gone again once ffmpeg has left.
    assert poll(lambda: server.state()["channels"][0]["clientsByProtocol"]["rtsp"] == 0, 3)
    log = server.log()
    assert re.search(r"127\.0\.0\.1 watches /channel1 over RTSP \(1 watching\)", log), log
    assert "stopped watching /channel1 over RTSP (0 watching)" in log


@pytest.mark.skipif(not shutil.which("htpasswd"), reason="htpasswd (apache2-utils) is needed")
def test_rtsp_passwords(servers, tmp_path):
    users = tmp_path / "users"
    subprocess.run(["htpasswd", "-c", "-b", "-B", str(users), "alice", "open sesame"], check=True,
                   capture_output=True)
    os.chmod(users, 0o600)
    server = servers("--auth-file", str(users), "--rtsp-encoder", "jpeg", channels=1, rtsp=True)
    host = server.rtsp_url[len("rtsp://"):]
    for user, frames_expected in [(None, False), ("alice:wrong", False), ("alice:open%20sesame", True)]:
        url = f"rtsp://{user + '@' if user else ''}{host}channel1"
        frames, log = ffmpeg(url, frames=5)
        assert (len(frames) == 5) == frames_expected, (user, log[-500:])
        if not frames_expected:
            assert "401 Unauthorized" in log
    for credentials, frames_expected in [([], False), (["user-pw=wrong"], False),
                                         (["user-pw=open sesame"], True)]:
        result = subprocess.run(
            ["gst-launch-1.0", "rtspsrc", f"location={server.rtsp_url}channel1", "latency=0",
             "user-id=alice", *credentials, "!", "rtpjpegdepay", "!", "jpegdec", "!",
             "identity", "eos-after=6", "!", "fakesink"],
            capture_output=True, text=True, timeout=30, check=False)
        got = 'Got EOS from element "pipeline0"' in result.stdout
        assert got == frames_expected, (credentials, result.stdout[-500:], result.stderr[-500:])
    # The HTTP side asks the same file.
    assert Curl(server.url + "state", tmp=tmp_path).status == 401
    assert 'RTSP login failed from 127.0.0.1 for user "alice"' in server.log()


def test_the_client_limit_is_shared_with_mjpeg(servers, tmp_path):
    server = servers("--max-clients", "1", "--rtsp-encoder", "jpeg", channels=1, rtsp=True)
    stream = socket.create_connection(("127.0.0.1", server.port), timeout=5)
    stream.sendall(b"GET /channel/1/stream.mjpeg HTTP/1.1\r\nHost: t\r\n\r\n")
    assert stream.recv(12) == b"HTTP/1.1 200"
    frames, log = ffmpeg(server.rtsp_url + "channel1", frames=5)
    assert not frames and "503 Service Unavailable" in log, log[-500:]
    stream.close()
    assert poll(lambda: len(ffmpeg(server.rtsp_url + "channel1", frames=5)[0]) == 5, 5)


def test_without_the_encoders_http_is_served_alone(servers, tmp_path):
    # No GStreamer plugin at all: RTSP is left out with a word of what to
    # install, unless an encoder was asked for by name.
    nothing = {"GST_PLUGIN_SYSTEM_PATH_1_0": str(tmp_path / "none"), "GST_PLUGIN_PATH": "",
               "GST_REGISTRY": str(tmp_path / "registry.bin")}
    server = servers(channels=1, rtsp=True, environment=nothing)
    assert server.rtsp_url is None
    assert Curl(server.url + "state", tmp=tmp_path).status == 200
    assert ("warning: serving no RTSP: RTSP needs an encoder: jpegenc with rtpjpegpay "
            "(gstreamer1.0-plugins-good) or x264enc (gstreamer1.0-plugins-ugly)") in server.log()
    result = subprocess.run(
        [SERVE, "--http-port", "0", "--rtsp-port", "0", "--rtsp-encoder", "h264", "--settings",
         str(server.folder)], capture_output=True, text=True, timeout=30,
        env={**os.environ, **nothing}, check=False)
    assert result.returncode == 2
    assert ("--rtsp-encoder h264: the h264 encoder needs x264enc, which is not installed "
            "(gstreamer1.0-plugins-ugly); or choose the other encoder") in result.stderr, \
        result.stderr


def test_sigterm_ends_rtsp_clients_in_time(servers):
    server = servers(channels=1, rtsp=True)
    reader = subprocess.Popen(
        ["ffmpeg", "-nostdin", "-rtsp_transport", "tcp", "-i", server.rtsp_url + "channel1",
         "-f", "null", "-"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    try:
        assert poll(lambda: server.state()["channels"][0]["clientsByProtocol"]["rtsp"] == 1, 10)
        code, seconds = server.stop(signal.SIGTERM)
        assert code == 0, server.log()
        assert seconds < 2, f"{seconds:.2f} s to stop"
    finally:
        reader.kill()
        reader.wait()
