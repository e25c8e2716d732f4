# SPDX-License-Identifier: LGPL-2.1-or-later
"""vessaro-serve and Prometheus (Debian's prometheus and promtool), with the
scrape configuration and the alert rules docs/serve.md ships: a real
Prometheus on loopback scrapes two servers and finds about 25 frames a second
on each of their channels, and `promtool test rules` fires each alert on
made-up series and keeps it quiet below its threshold."""
import json
import re
import socket
import subprocess
import urllib.parse
import urllib.request

import yaml

from conftest import SOURCE_DIR, poll


def doc_block(marker):
    """The YAML block after `<!-- prometheus: MARKER -->` in docs/serve.md."""
    page = (SOURCE_DIR / "docs" / "serve.md").read_text()
    found = re.search(r"<!-- prometheus: " + re.escape(marker) + r" -->\n```yaml\n(.*?)```",
                      page, re.S)
    assert found, f"docs/serve.md has no block marked {marker}"
    return found.group(1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_prometheus_scrapes_two_servers(servers, tmp_path):
    first = servers(channels=4, size=(160, 120), name="capture1")
    second = servers(channels=4, size=(160, 120), name="capture2")
    config = yaml.safe_load(doc_block("scrape config"))
    job = config["scrape_configs"][0]
    # The page's job, scraping these two servers often enough for a 10 s rate.
    job["scrape_interval"] = "1s"
    job["static_configs"][0]["targets"] = [f"127.0.0.1:{first.port}",
                                           f"127.0.0.1:{second.port}"]
    (tmp_path / "prometheus.yml").write_text(yaml.safe_dump(config))
    port = free_port()
    prometheus = subprocess.Popen(
        ["prometheus", f"--config.file={tmp_path / 'prometheus.yml'}",
         f"--storage.tsdb.path={tmp_path / 'data'}", f"--web.listen-address=127.0.0.1:{port}"],
        stdout=subprocess.DEVNULL, stderr=open(tmp_path / "prometheus.log", "wb"))
    try:
        query = urllib.parse.urlencode({"query": "rate(vessaro_frames_total[10s])"})

        def rates():
            try:
                with urllib.request.urlopen(
                        f"http://127.0.0.1:{port}/api/v1/query?{query}", timeout=5) as answer:
                    results = json.load(answer)["data"]["result"]
            except OSError:
                return None
            return {(r["metric"]["instance"], r["metric"]["channel"]): float(r["value"][1])
                    for r in results}

        # Once each series is older than the 10 s window (Prometheus starts,
        # then its first scrape), the rate settles.
        seen = {}

        def settled():
            seen.update(rates() or {})
            return len(seen) == 8 and all(22 <= rate <= 28 for rate in seen.values())

        assert poll(settled, 40, every=1), (
            f"rates: {seen}\n" + (tmp_path / "prometheus.log").read_text()[-2000:])
    finally:
        prometheus.terminate()
        prometheus.wait(timeout=10)


RULE_TESTS = """
rule_files: [rules.yml]
evaluation_interval: 1s
tests:
  # Channel 2 stops running at 10 s: quiet before 40 s, firing after.
  - interval: 1s
    input_series:
      - series: 'vessaro_channel_up{instance="capture1:8080", job="vessaro", channel="1"}'
        values: '1x100'
      - series: 'vessaro_channel_up{instance="capture1:8080", job="vessaro", channel="2"}'
        values: '1x10 0x90'
    alert_rule_test:
      - eval_time: 35s
        alertname: VessaroCameraNotRunning
        exp_alerts: []
      - eval_time: 45s
        alertname: VessaroCameraNotRunning
        exp_alerts:
          - exp_labels: {severity: warning, instance: "capture1:8080", job: vessaro, channel: "2"}
            exp_annotations:
              summary: "Camera 2 of capture1:8080 is not RUNNING"
              description: "See vessaro_channel_state, or the page of capture1:8080."
  # Two frames lost a second on channel 1, half a frame on channel 2.
  - interval: 1s
    input_series:
      - series: 'vessaro_frames_lost_total{instance="capture1:8080", job="vessaro", channel="1"}'
        values: '0+2x200'
      - series: 'vessaro_frames_lost_total{instance="capture1:8080", job="vessaro", channel="2"}'
        values: '0+0.5x200'
    alert_rule_test:
      - eval_time: 50s
        alertname: VessaroFramesLost
        exp_alerts: []
      - eval_time: 150s
        alertname: VessaroFramesLost
        exp_alerts:
          - exp_labels: {severity: warning, instance: "capture1:8080", job: vessaro, channel: "1"}
            exp_annotations:
              summary: "Camera 1 of capture1:8080 loses 2.0 frames a second"
              description: "The machine may be too busy, or the card drops frames."
"""


def test_promtool_fires_the_documented_alerts(tmp_path):
    (tmp_path / "rules.yml").write_text(doc_block("alert rules"))
    checked = subprocess.run(["promtool", "check", "rules", str(tmp_path / "rules.yml")],
                             capture_output=True, text=True, timeout=60, check=False)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    (tmp_path / "tests.yml").write_text(RULE_TESTS)
    tested = subprocess.run(["promtool", "test", "rules", str(tmp_path / "tests.yml")],
                            capture_output=True, text=True, timeout=60, check=False)
    assert tested.returncode == 0, tested.stdout + tested.stderr
