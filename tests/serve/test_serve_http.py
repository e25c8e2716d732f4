# SPDX-License-Identifier: LGPL-2.1-or-later
"""vessaro-serve over HTTP with clients nobody here wrote: curl for every
endpoint and every refusal, snapshots newer than their request, /healthz and
a snapshot when a card loses its signal or goes away, ffmpeg reading a
stream, promtool on /metrics, and the signals (SIGHUP keeps the clients,
SIGTERM ends within 2 s)."""
import json
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import time

import pytest

from conftest import SANITIZED, SERVE, Curl, card_config, poll


@pytest.fixture
def server(servers):
    return servers(channels=2, size=(320, 240))


# path, curl options, status, content type (start), what the body holds
ENDPOINTS = [
    ("/", [], 200, "text/html", b"<title>Vessaro cameras</title>"),
    ("/serve.js", [], 200, "text/javascript", b"'use strict';"),
    ("/serve.css", [], 200, "text/css", b".overlay"),
    ("/favicon.svg", [], 200, "image/svg+xml", b"<svg"),
    ("/state", [], 200, "application/json", b'"channels":'),
    ("/metrics", [], 200, "text/plain; version=0.0.4", b"vessaro_frames_total{channel=\"2\"}"),
    ("/healthz", [], 200, "text/plain", b"OK: all 2 channel(s) RUNNING"),
    ("/channel/1/snapshot.jpg", [], 200, "image/jpeg", b"\xff\xd8\xff"),
    ("/channel/2/stream.mjpeg", [], 200, "multipart/x-mixed-replace;boundary=vessaroframe",
     b"--vessaroframe\r\nContent-Type: image/jpeg\r\n"),
    ("/state", ["--head"], 200, "application/json", b""),
    ("/channel/3/stream.mjpeg", [], 404, "text/plain", b"the channels are 1 to 2"),
    ("/channel/0/snapshot.jpg", [], 404, "text/plain", b"nothing here"),
    ("/channel/01/snapshot.jpg", [], 404, "text/plain", b"nothing here"),
    ("/nothing", [], 404, "text/plain", b"nothing here: /nothing"),
    ("/state", ["-X", "POST", "--data", "x"], 405, "text/plain", b"POST is not allowed"),
    ("/channel/1/stream.mjpeg", ["-X", "DELETE"], 405, "text/plain", b"use GET or HEAD"),
]


@pytest.mark.parametrize("path,options,status,content_type,holds", ENDPOINTS,
                         ids=[f"{e[2]}-{' '.join(e[1])}{e[0]}" for e in ENDPOINTS])
def test_every_endpoint_answers_with_closed_headers(server, tmp_path, path, options, status,
                                                    content_type, holds):
    # A page of another site asking: no cross-origin header comes back.
    answer = Curl(server.url + path.lstrip("/"), "-H", "Origin: http://elsewhere.example",
                  *options, seconds=1 if path.endswith(".mjpeg") else 10, tmp=tmp_path)
    assert answer.status == status, (answer.headers, answer.body[:200])
    assert answer.headers["content-type"].startswith(content_type)
    assert holds in answer.body
    assert answer.headers["x-content-type-options"] == "nosniff"
    assert "default-src 'none'" in answer.headers["content-security-policy"]
    assert "script-src 'self'" in answer.headers["content-security-policy"]
    assert not any(name.startswith("access-control-") for name in answer.headers)
    if status == 405:
        assert answer.headers["allow"] == "GET, HEAD"
    if path == "/state" and not options:
        state = json.loads(answer.body)
        assert [c["channel"] for c in state["channels"]] == [1, 2]
        assert {(c["width"], c["height"]) for c in state["channels"]} == {(320, 240)}


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer's quarantine keeps what is freed")
def test_a_body_is_never_kept(server, tmp_path):
    # Nothing served takes a body: a large one is refused, read and dropped.
    body = tmp_path / "large"
    body.write_bytes(b"x" * (64 << 20))

    def peak_resident_kib():
        with open(f"/proc/{server.process.pid}/status") as status:
            return int(re.search(r"VmHWM:\s+(\d+) kB", status.read()).group(1))

    before = peak_resident_kib()
    # Without "Expect: 100-continue", which would let the server refuse
    # before the body is sent.
    answer = Curl(server.url + "state", "-H", "Expect:", "--data-binary", f"@{body}",
                  tmp=tmp_path)
    assert answer.status == 405
    assert peak_resident_kib() - before < 16 << 10, "the body was kept"


def test_a_snapshot_holds_a_frame_captured_after_its_request(servers, tmp_path):
    # Two frames a second: a snapshot has to wait for the next one.
    server = servers(channels=1, environment={"CGSIM_FPS": "2"})
    numbers = []
    for _ in range(3):
        start = time.monotonic()
        answer = Curl(server.url + "channel/1/snapshot.jpg", tmp=tmp_path)
        assert answer.status == 200
        assert answer.body[:3] == b"\xff\xd8\xff"
        numbers.append(int(answer.headers["x-frame-number"]))
        assert time.monotonic() - start < 2
    # Each was asked after the one before was answered: never the same frame.
    assert numbers[0] < numbers[1] < numbers[2], numbers


def test_health_and_snapshots_follow_the_cards(server, tmp_path):
    server.control("signal 2 0")
    answer = poll(lambda: (lambda a: a if a.status == 503 else None)(
        Curl(server.url + "healthz", tmp=tmp_path)), 3)
    assert answer, "healthz stayed 200 without signal"
    assert b"channel 2 (simulated card 2): NO SIGNAL" in answer.body
    assert b"channel 1" not in answer.body
    # Without signal the frames still come (black): a snapshot is answered.
    assert Curl(server.url + "channel/2/snapshot.jpg", tmp=tmp_path).status == 200

    server.control("signal 2 1")
    assert poll(lambda: Curl(server.url + "healthz", tmp=tmp_path).status == 200, 3)

    # A card gone gives no frame: 503 after 2 s, with the state.
    server.control("remove 2")
    assert poll(lambda: server.channel_state(2) == "GONE", 3)
    start = time.monotonic()
    answer = Curl(server.url + "channel/2/snapshot.jpg", tmp=tmp_path)
    assert answer.status == 503
    assert 1.9 < time.monotonic() - start < 4
    assert b"simulated card 2 is GONE" in answer.body, answer.body
    assert Curl(server.url + "channel/1/snapshot.jpg", tmp=tmp_path).status == 200


def test_ffmpeg_reads_the_stream(server):
    result = subprocess.run(
        ["ffmpeg", "-nostdin", "-hide_banner", "-use_wallclock_as_timestamps", "1",
         "-i", server.url + "channel/1/stream.mjpeg", "-t", "4", "-fps_mode", "passthrough",
         "-f", "framecrc", "-"],
        capture_output=True, text=True, timeout=30, check=False)
    assert result.returncode == 0, result.stderr
    frames = [line for line in result.stdout.splitlines() if not line.startswith("#")]
    assert 85 <= len(frames) <= 110, f"{len(frames)} frames in 4 s"
    assert re.search(r"Video: mjpeg.*, 320x240", result.stderr), result.stderr


def test_promtool_passes_the_metrics(server, tmp_path):
    # With a client watching, so that the histogram has counts.
    watcher = subprocess.Popen(["curl", "-sS", "-o", "/dev/null", "--max-time", "5",
                                server.url + "channel/1/stream.mjpeg"])
    try:
        assert poll(lambda: server.state()["channels"][0]["clients"] == 1, 3)
        time.sleep(0.5)
        metrics = server.get("/metrics")[2]
        result = subprocess.run(["promtool", "check", "metrics"], input=metrics,
                                capture_output=True, timeout=30, check=False)
        assert result.returncode == 0, result.stdout + result.stderr
        assert b"" == result.stdout.strip() + result.stderr.strip(), "promtool had remarks"
        count = re.search(rb'vessaro_jpeg_encode_seconds_count\{channel="1"\} (\d+)', metrics)
        assert count and int(count.group(1)) > 0, metrics
        assert b'vessaro_clients{channel="1",protocol="mjpeg"} 1' in metrics
    finally:
        watcher.kill()
        watcher.wait()


def read_parts(connection, seconds):
    """How many MJPEG parts arrive on `connection` within `seconds`."""
    connection.settimeout(0.2)
    data = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            chunk = connection.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            break
        data += chunk
    return data.count(b"--vessaroframe\r\n")


def test_sighup_reloads_and_keeps_the_clients_and_sigterm_ends_in_time(servers):
    server = servers(channels=2)
    client = socket.create_connection(("127.0.0.1", server.port), timeout=5)
    client.sendall(b"GET /channel/1/stream.mjpeg HTTP/1.1\r\nHost: test\r\n\r\n")
    assert read_parts(client, 1) >= 15

    (server.folder / "CardConfig.xml").write_text(card_config(3, 320, 240))
    server.process.send_signal(signal.SIGHUP)
    assert poll(lambda: len(server.state()["channels"]) == 3, 5), server.log()
    assert "settings reloaded: 3 channel(s)" in server.log()
    # The client stays, and its frames come on.
    assert read_parts(client, 1) >= 15

    code, seconds = server.stop(signal.SIGTERM)
    assert code == 0, server.log()
    assert seconds < 2, f"{seconds:.2f} s to stop"
    # The client was closed, not left hanging.
    client.settimeout(2)
    rest = b""
    while chunk := client.recv(65536):
        rest += chunk
    client.close()
    log = server.log()
    assert re.search(r"127\.0\.0\.1:\d+ watches channel 1 \(1 watching\)", log), log
    assert re.search(r"stopped watching channel 1 after [\d.]+ s, \d+ frames \(0 watching\): "
                     r"the server closes", log), log


def test_generation_1_serves_its_stitched_picture_as_channel_1(servers, tmp_path):
    # No CardSetting.ini: the library writes its defaults, two cameras of 400 x 300.
    server = servers("--generation", "1")
    assert (server.folder / "CardSetting.ini").exists()
    channels = poll(lambda: (lambda c: c if c and c[0]["width"] else None)(
        server.state()["channels"]), 3)
    assert len(channels) == 1
    assert (channels[0]["width"], channels[0]["height"]) == (800, 300)
    assert channels[0]["device"] == "simulated card 1, simulated card 2"
    answer = Curl(server.url + "channel/1/snapshot.jpg", tmp=tmp_path)
    assert answer.status == 200 and answer.body[:3] == b"\xff\xd8\xff"
    assert Curl(server.url + "channel/2/snapshot.jpg", tmp=tmp_path).status == 404


@pytest.mark.skipif(pathlib.Path("/etc/vessaro").exists(), reason="this machine has settings")
@pytest.mark.parametrize("generation,file", [("1", "CardSetting.ini"), ("2", "CardConfig.xml")])
def test_no_settings_anywhere_is_told_and_nothing_is_written(tmp_path, generation, file):
    # The program alone in a folder, no settings for its user: the rule finds
    # none, and generation 1's library must not write its defaults beside the
    # program (/usr/bin, installed).
    program = tmp_path / "bin" / "vessaro-serve"
    program.parent.mkdir()
    shutil.copy(SERVE, program)
    env = {k: v for k, v in os.environ.items() if k != "VESSARO_SETTINGS_DIR"}
    env.update(HOME=str(tmp_path / "home"), XDG_CONFIG_HOME=str(tmp_path / "config"))
    result = subprocess.run([str(program), "--generation", generation, "--http-port", "0",
                             "--no-rtsp"], capture_output=True, text=True, timeout=30, env=env,
                            check=False)
    assert result.returncode == 2, result.stderr
    assert f"no {file} in {tmp_path}/config/vessaro, {program.parent} or " in result.stderr, \
        result.stderr
    assert "vessaro-settings init" in result.stderr
    assert not (program.parent / file).exists()


@pytest.mark.parametrize("options,code,says", [
    (["--http-port", "70000"], 2, "--http-port: must be 0 to 65535 (not 70000)"),
    (["--jpeg-quality", "0"], 2, "--jpeg-quality: must be 1 to 100 (not 0)"),
    (["--generation", "3"], 2, "--generation: must be 1 to 2 (not 3)"),
    (["--adress", "::1"], 2, "unknown option --adress; did you mean --address?"),
    (["--address", "camera.example"], 2, "\"camera.example\" is no IP address"),
    (["--settings", "/nonexistent/folder"], 2, "there is no folder \"/nonexistent/folder\""),
    (["--rtsp-port", "-1"], 2, "--rtsp-port: must be 0 to 65535 (not -1)"),
    (["--rtsp-encoder", "mpeg2"], 2, "--rtsp-encoder: must be h264 or jpeg"),
    (["--max-clients", "0"], 2, "--max-clients: must be 1 to 100000 (not 0)"),
    (["--allow-origin", "https://a.example/page"], 2, "is no origin; write it as a browser sends it"),
])
def test_bad_options_are_told_plainly(options, code, says):
    result = subprocess.run([SERVE, *options], capture_output=True, text=True, timeout=30,
                            check=False)
    assert result.returncode == code
    assert says in result.stderr, result.stderr
    assert "Run `vessaro-serve --help`" in result.stderr


def test_a_port_in_use_is_told_before_the_cards_are_touched(tmp_path):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        (tmp_path / "CardConfig.xml").write_text(card_config(1, 64, 48))
        result = subprocess.run(
            [SERVE, "--http-port", str(port), "--settings", str(tmp_path)],
            capture_output=True, text=True, timeout=30, check=False)
    assert result.returncode == 1
    assert f"cannot listen on 127.0.0.1 port {port}" in result.stderr, result.stderr
    assert "Channels:" not in result.stdout
