# SPDX-License-Identifier: LGPL-2.1-or-later
"""Shared fixtures of the Python tests: a settings folder of the test's own,
the settings files written from a few numbers, and the simulator reset to
cards that capture only on request (cgsim.deliver_frames), so that every
frame a test sees is one it made."""

import pathlib
import sys
import time

import pytest

import cgsim

# The tests run one generation per process (ctest runs each file in its own
# pytest); the doc and process tests start their own interpreters.
PYTHON = sys.executable
DOCS = pathlib.Path(__file__).resolve().parents[2] / "docs"


def card_config(formats=5, channels=((32, 24, 3, (0, 0, 0, 0)),)):
    """CardConfig.xml text: one video format for every channel, and per channel
    (width, height, rotate, (left, right, top, bottom) crop)."""
    captures = "".join(
        f"""
  <Capture>
    <ImageSize width="{w}" height="{h}"/>
    <ImageParam brightness="128" contrast="128" hue="128" saturation="128"/>
    <Crop left="{c[0]}" right="{c[1]}" top="{c[2]}" bottom="{c[3]}"/>
    <Rotate>{rotate}</Rotate>
  </Capture>"""
        for w, h, rotate, c in channels
    )
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<Config>
  <CardParam>
    <CardType>qp</CardType>
    <VideoFormat>{formats}</VideoFormat>
    <VideoSource>0</VideoSource>
    <SourceIndex>1</SourceIndex>
  </CardParam>
  <AssemblyType>0</AssemblyType>{captures}
</Config>
"""


def eventually(condition, seconds=5.0):
    """True once `condition()` is; False when it is not within `seconds`
    (for what a snap thread does after the call that caused it returned)."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


@pytest.fixture
def simulator():
    """Four cards that capture only when a test delivers frames."""
    cgsim.reset(4)
    cgsim.set_frame_rate(0)
    yield cgsim
    cgsim.reset(4)


@pytest.fixture
def settings_folder(tmp_path):
    """An empty folder of the test's own for the settings file; the test
    module puts it in force with its generation's set_settings_folder."""
    folder = tmp_path / "settings"
    folder.mkdir()
    return folder
