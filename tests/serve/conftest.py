# SPDX-License-Identifier: LGPL-2.1-or-later
"""What the vessaro-serve tests share: settings files, a running server on a
free loopback port with the simulated cards' controls, and bounded polling.

The server is the test build's serve_with_controls (VESSARO_SERVE_CONTROLS):
vessaro-serve itself, with "signal CARD 0|1" and "remove CARD" read from its
standard input. VESSARO_SERVE is the installed program's build.
"""
import json
import os
import pathlib
import queue
import re
import signal
import subprocess
import threading
import time
import urllib.error
import urllib.request

import pytest

SERVE = os.environ["VESSARO_SERVE"]
SERVE_WITH_CONTROLS = os.environ["VESSARO_SERVE_CONTROLS"]
SOURCE_DIR = pathlib.Path(os.environ["VESSARO_SOURCE_DIR"])
# AddressSanitizer keeps freed memory in quarantine: a server built with it
# grows by design, so footprints are judged in the plain build only.
SANITIZED = bool(os.environ.get("VESSARO_SANITIZED"))


class Curl:
    """curl's answer: exit code, status, headers (lower-case names), body."""

    def __init__(self, url, *options, seconds=10, tmp):
        body = tmp / "body"
        result = subprocess.run(
            ["curl", "-sS", "--max-time", str(seconds), "-D", "-", "-o", str(body), *options, url],
            capture_output=True, check=False)
        self.exit = result.returncode
        lines = result.stdout.decode("latin-1").split("\r\n")
        self.status = int(lines[0].split()[1]) if lines and lines[0].startswith("HTTP/") else 0
        self.headers = {}
        for line in lines[1:]:
            name, colon, value = line.partition(":")
            if colon:
                self.headers[name.strip().lower()] = value.strip()
        self.body = body.read_bytes() if body.exists() else b""
        body.unlink(missing_ok=True)


def card_config(channels, width, height, video_format=1):
    """CardConfig.xml with `channels` unturned channels of width x height."""
    capture = (f'<Capture><ImageSize width="{width}" height="{height}"/>'
               '<ImageParam brightness="128" contrast="128" hue="128" saturation="128"/>'
               '<Crop left="0" right="0" top="0" bottom="0"/><Rotate>3</Rotate></Capture>')
    return ('<Config><CardParam><CardType>qp</CardType>'
            f'<VideoFormat>{video_format}</VideoFormat><VideoSource>0</VideoSource>'
            f'<SourceIndex>1</SourceIndex></CardParam>{capture * channels}</Config>')


def poll(check, seconds, every=0.05):
    """Calls check() until it returns something true, for at most `seconds`;
    returns its last answer."""
    deadline = time.monotonic() + seconds
    while True:
        answer = check()
        if answer or time.monotonic() > deadline:
            return answer
        time.sleep(every)


class Server:
    """One server process on 127.0.0.1, port 0, settings in `folder`; with
    `rtsp`, its RTSP side on a free port too (rtsp_url), else --no-rtsp."""

    def __init__(self, folder, *args, program=None, environment=None, channels=None,
                 size=(320, 240), rtsp=False):
        folder = pathlib.Path(folder)
        folder.mkdir(parents=True, exist_ok=True)
        if channels is not None:
            (folder / "CardConfig.xml").write_text(card_config(channels, *size))
        self.folder = folder
        self.log_path = folder / "server.log"
        env = dict(os.environ)
        env.setdefault("CGSIM_FPS", "25")
        env.update(environment or {})
        rtsp_options = ["--rtsp-port", "0"] if rtsp else ["--no-rtsp"]
        self.process = subprocess.Popen(
            [program or SERVE_WITH_CONTROLS, "--http-port", "0", "--settings", str(folder),
             *rtsp_options, *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(self.log_path, "wb"),
            env=env, text=True, bufsize=1)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.url = None
        self.rtsp_url = None
        self.output = []
        deadline = time.monotonic() + 15
        while self.url is None:
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                self.process.kill()
                raise AssertionError(f"no URL within 15 s; log:\n{self.log()}")
            if line is None:
                raise AssertionError(f"the server ended ({self.process.wait()}):\n{self.log()}")
            self.output.append(line)
            found = re.match(r"Serving (rtsps?://\S+/)channelN", line)
            if found:
                self.rtsp_url = found.group(1)
            found = re.match(r"Serving (https?://\S+)", line)
            if found:
                self.url = found.group(1)
        self.port = int(re.search(r":(\d+)/$", self.url).group(1))

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def log(self):
        return self.log_path.read_text(errors="replace")

    def control(self, command):
        """A command for the simulated cards ("signal 2 0", "remove 3")."""
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def get(self, path, timeout=5):
        """(status, headers, body) of a GET."""
        try:
            with urllib.request.urlopen(self.url + path.lstrip("/"), timeout=timeout) as answer:
                return answer.status, answer.headers, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read()

    def state(self):
        return json.loads(self.get("/state")[2])

    def channel_state(self, channel):
        for entry in self.state()["channels"]:
            if entry["channel"] == channel:
                return entry["state"]
        return None

    def stop(self, sig=signal.SIGTERM):
        """Sends `sig`; returns (exit code, seconds until the process ended)."""
        start = time.monotonic()
        self.process.send_signal(sig)
        try:
            code = self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"no exit within 10 s of {sig!r}; log:\n{self.log()}")
        return code, time.monotonic() - start

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()


@pytest.fixture
def servers(tmp_path):
    """Makes servers (each in a folder of its own) and ends them after the test."""
    made = []

    def make(*args, name=None, **keywords):
        server = Server(tmp_path / (name or f"server{len(made) + 1}"), *args, **keywords)
        made.append(server)
        return server

    yield make
    for server in made:
        server.close()
