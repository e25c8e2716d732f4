# SPDX-License-Identifier: LGPL-2.1-or-later
"""Who may reach vessaro-serve over HTTP, with curl: passwords from a file
htpasswd made (no password, a wrong one, the right one), HTTPS with a
certificate openssl made here, the cross-origin header, the client limit,
and the plain errors at start for files the server cannot use."""
import os
import pathlib
import re
import shutil
import socket
import subprocess
import tempfile

import pytest

from conftest import SERVE, Curl, card_config, poll

pytestmark = pytest.mark.skipif(not shutil.which("htpasswd") or not shutil.which("openssl"),
                                reason="htpasswd (apache2-utils) and openssl are needed")


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """A password file (alice, "open sesame"), a certificate for localhost
    and its key, another key, all readable by their owner alone."""
    folder = tmp_path_factory.mktemp("access")
    subprocess.run(["htpasswd", "-c", "-b", "-B", str(folder / "users"), "alice", "open sesame"],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                    "-keyout", str(folder / "key.pem"), "-out", str(folder / "cert.pem")],
                   check=True, capture_output=True)
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                    "-out", str(folder / "other-key.pem")], check=True, capture_output=True)
    for name in ("users", "key.pem", "other-key.pem"):
        os.chmod(folder / name, 0o600)
    return folder


# curl's credentials, the status, whether the answer holds the stream
LOGINS = [
    ([], 401),
    (["-u", "alice:wrong secret"], 401),
    (["-u", "bob:open sesame"], 401),
    (["-H", "Authorization: Basic !!!"], 401),
    (["-u", "alice:open sesame"], 200),
]


def test_passwords(servers, files, tmp_path):
    server = servers("--auth-file", str(files / "users"), channels=1)
    for path in ["", "state", "channel/1/stream.mjpeg", "nothing", "metrics"]:
        for credentials, status in LOGINS:
            answer = Curl(server.url + path, *credentials, seconds=1 if "mjpeg" in path else 10,
                          tmp=tmp_path)
            expected = 404 if status == 200 and path == "nothing" else status
            assert answer.status == expected, (path, credentials, answer.body[:200])
            if status == 401:
                # libsoup writes the realm as a token, without quotes.
                assert answer.headers["www-authenticate"] == "Basic realm=Vessaro"
                assert b"user and password" in answer.body
                assert answer.headers["x-content-type-options"] == "nosniff"
    # The right password gets frames.
    answer = Curl(server.url + "channel/1/stream.mjpeg", "-u", "alice:open sesame", seconds=1,
                  tmp=tmp_path)
    assert answer.body.count(b"--vessaroframe\r\nContent-Type: image/jpeg") >= 5
    # Failed logins are logged with the user, never the password; the
    # browsers' first asking, without credentials, is not a failure.
    log = server.log()
    assert 'HTTP login failed from 127.0.0.1 for user "alice"' in log, log
    assert 'HTTP login failed from 127.0.0.1 for user "bob"' in log
    assert "HTTP login failed from 127.0.0.1 (no user name given)" in log
    assert "wrong secret" not in log and "open sesame" not in log
    assert len(re.findall(r"login failed", log)) <= 5 + 1, "the failures are not rate-limited"


def test_https(servers, files, tmp_path):
    server = servers("--auth-file", str(files / "users"), "--tls-cert", str(files / "cert.pem"),
                     "--tls-key", str(files / "key.pem"), "--address", "0.0.0.0", channels=1)
    assert server.url.startswith("https://")
    local = f"https://localhost:{server.port}/"
    trusted = ["--cacert", str(files / "cert.pem")]
    assert Curl(local + "state", *trusted, tmp=tmp_path).status == 401
    answer = Curl(local + "channel/1/snapshot.jpg", *trusted, "-u", "alice:open sesame",
                  tmp=tmp_path)
    assert answer.status == 200 and answer.body[:3] == b"\xff\xd8\xff"
    # Plain HTTP on the TLS port, and a client that does not trust the
    # certificate, get nothing.
    assert Curl(f"http://127.0.0.1:{server.port}/state", tmp=tmp_path).status == 0
    assert Curl(local + "state", tmp=tmp_path).exit == 60  # the peer's certificate is not trusted
    # With passwords and TLS there is nothing to warn about.
    assert "warning" not in server.log(), server.log()


@pytest.mark.parametrize("options,warning", [
    ([], None),
    (["--address", "0.0.0.0"], "warning: listening on every network interface without a "
     "password: anyone who reaches this machine can watch every camera. Add passwords with "
     "--auth-file FILE (make it with: htpasswd -c -B FILE USER)"),
    (["--address", "0.0.0.0", "--auth-file", "{f}/users"], "warning: listening on every "
     "network interface with passwords but without TLS"),
], ids=["loopback", "open", "passwords-only"])
def test_exposure_is_warned(servers, files, options, warning):
    server = servers(*[o.format(f=files) for o in options], channels=1)
    log = server.log()
    if warning:
        assert warning in log, log
    else:
        assert "warning" not in log, log


def test_cross_origin_only_for_the_origin_given(servers, tmp_path):
    origin = "https://dashboard.example:3000"
    server = servers("--allow-origin", origin, channels=1)
    for path, status in [("state", 200), ("nothing", 404)]:
        answer = Curl(server.url + path, "-H", f"Origin: {origin}", tmp=tmp_path)
        assert answer.status == status
        assert answer.headers["access-control-allow-origin"] == origin
        assert answer.headers["vary"] == "Origin"
        assert "access-control-allow-credentials" not in answer.headers


def test_the_client_limit_counts_streams(servers, tmp_path):
    server = servers("--max-clients", "2", channels=2)
    held = [socket.create_connection(("127.0.0.1", server.port), timeout=5) for _ in range(2)]
    try:
        for channel, client in enumerate(held, 1):
            client.sendall(f"GET /channel/{channel}/stream.mjpeg HTTP/1.1\r\nHost: t\r\n\r\n"
                           .encode())
            assert client.recv(12) == b"HTTP/1.1 200"
        answer = Curl(server.url + "channel/1/stream.mjpeg", seconds=2, tmp=tmp_path)
        assert answer.status == 503
        assert b"2 clients are served already" in answer.body
        # What is not a stream is still answered.
        assert Curl(server.url + "state", tmp=tmp_path).status == 200
        assert "is answered 503 Service Unavailable: 2 clients" in server.log()
    finally:
        held.pop().close()
    # A place comes back when its client goes.
    assert poll(lambda: Curl(server.url + "channel/1/stream.mjpeg", seconds=1,
                             tmp=tmp_path).status == 200, 3)
    held[0].close()


def refused(args, tmp_path, user=None):
    (tmp_path / "CardConfig.xml").write_text(card_config(1, 64, 48))
    command = [SERVE, "--http-port", "0", "--no-rtsp", "--settings", str(tmp_path), *args]
    if user:
        command = ["setpriv", f"--reuid={user}", "--regid=nogroup", "--clear-groups", "--"] + command
    return subprocess.run(command, capture_output=True, text=True, timeout=30, check=False)


@pytest.mark.parametrize("make,args,says", [
    (None, ["--auth-file", "{f}/none"], "make it with: htpasswd -c -B {f}/none USER"),
    ("bob\n", ["--auth-file", "{f}/bad"], "{f}/bad line 1: has no ':'"),
    (None, ["--tls-cert", "{f}/cert.pem"], "give --tls-cert and --tls-key together"),
    (None, ["--tls-cert", "{f}/cert.pem", "--tls-key", "{f}/other-key.pem"],
     "the certificate {f}/cert.pem does not belong to the key {f}/other-key.pem"),
], ids=["no-password-file", "bad-password-line", "half-a-pair", "mismatched-pair"])
def test_files_it_cannot_use_stop_it_at_start(files, tmp_path, make, args, says):
    if make:
        (files / "bad").write_text(make)
        os.chmod(files / "bad", 0o600)
    result = refused([a.format(f=files) for a in args], tmp_path)
    assert result.returncode == 2, result.stderr
    assert says.format(f=files) in result.stderr, result.stderr
    assert "Channels:" not in result.stdout


@pytest.mark.skipif(os.getuid() != 0, reason="runs the server as nobody, which needs root")
def test_a_key_it_cannot_read_stops_it_at_start(files):
    # Root reads every file: the server runs as nobody, who may read the
    # certificate and the settings but not the key (in a folder of /tmp, as
    # pytest's own folders are closed to other users).
    with tempfile.TemporaryDirectory() as name:
        folder = pathlib.Path(name)
        os.chmod(folder, 0o755)
        shutil.copy(files / "cert.pem", folder / "cert.pem")
        shutil.copy(files / "key.pem", folder / "key.pem")
        os.chmod(folder / "cert.pem", 0o644)
        os.chmod(folder / "key.pem", 0o600)
        result = refused(["--tls-cert", str(folder / "cert.pem"), "--tls-key",
                          str(folder / "key.pem")], folder, user="nobody")
    assert result.returncode == 2, result.stderr
    assert f"cannot read the key {folder}/key.pem: Permission denied" in result.stderr
