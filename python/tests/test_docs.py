# SPDX-License-Identifier: LGPL-2.1-or-later
"""Every Python block of docs/python.md runs, as a user would run it: in a
folder of its own beside the sample CardConfig.xml, against the simulator's
four cards at 25 frames a second. The blocks of a page run in page order in
one folder, each in a fresh interpreter (a page may save a file that a later
block reads). A block followed by a ```text block must print that text."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

SOURCE = pathlib.Path(os.environ["VESSARO_SOURCE_DIR"])
PAGE = SOURCE / "docs" / "python.md"
BLOCK = re.compile(r"```python\n(.*?)```(?:\s*\n```text\n(.*?)```)?", re.S)


def blocks():
    return [(m.group(1), m.group(2)) for m in BLOCK.finditer(PAGE.read_text())]


def test_the_page_has_examples():
    assert len(blocks()) >= 4


def test_every_block_runs(tmp_path):
    shutil.copy(SOURCE / "gen2" / "CardConfig.sample.xml", tmp_path / "CardConfig.xml")
    env = dict(os.environ)
    env.pop("VESSARO_SETTINGS_DIR", None)
    for number, (code, expected) in enumerate(blocks(), start=1):
        result = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env,
                                capture_output=True, text=True, timeout=120)
        assert result.returncode == 0, f"block {number}:\n{code}\n{result.stderr}"
        if expected is not None:
            assert result.stdout.strip() == expected.strip(), f"block {number}:\n{code}"
