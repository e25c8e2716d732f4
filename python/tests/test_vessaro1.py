# SPDX-License-Identifier: LGPL-2.1-or-later
"""vessaro1: the generation-1 capture object from Python, on the simulator.
Its settings are the defaults the library writes: two cameras of 400 x 300,
8-bit grey, no seams."""

import logging
import threading

import numpy as np
import pytest

import cgsim
import vessaro1
from conftest import eventually


@pytest.fixture
def cap(settings_folder, simulator):
    vessaro1.set_settings_folder(settings_folder)
    with vessaro1.Vessaro() as capture:
        assert (settings_folder / "CardSetting.ini").exists()
        assert capture.init_card()
        assert capture.capture() == vessaro1.CARD_CAPTURING
        yield capture
    vessaro1.set_settings_folder(None)


def test_merge_image_holds_the_frames_side_by_side(cap):
    rng = np.random.default_rng(3)
    frames = [rng.integers(0, 256, (300, 400), dtype=np.uint8) for _ in range(2)]
    for card, frame in enumerate(frames, start=1):
        cgsim.set_frame(card, frame)
        cgsim.deliver_frames(card, 1)
    picture = cap.merge_image()
    assert picture.dtype == np.uint8 and picture.shape == (300, 800)
    assert picture.flags.c_contiguous and picture.flags.writeable
    assert np.array_equal(picture, np.hstack(frames))
    assert [i.frame_number for i in cap._picture_frame_infos()] == [1, 1]
    assert cap.get_picture_frame_info(1).frame_number == 1


def test_frame_figures_and_wait(cap):
    assert cap.get_frame_info(0).frame_number == -1
    assert cap.wait_frame(0, timeout=0.05) is None
    threading.Timer(0.05, cgsim.deliver_frames, (1, 2)).start()
    info = cap.wait_frame(0, timeout=10)
    assert info.frame_number >= 1 and info.frames_lost == 0
    stopper = threading.Timer(0.1, cap.capture)
    stopper.start()
    assert cap.wait_frame(0, 1 << 40) is None
    stopper.join()
    with pytest.raises(ValueError, match=r"channel 3 \(channel=2\) is not in use"):
        cap.get_frame_info(2)


def test_frames_loop(cap):
    threading.Timer(0.05, cgsim.deliver_frames, (1, 1)).start()
    seen = []
    for picture, infos in cap.frames(timeout=0.5):
        assert picture.shape == (300, 800) and len(infos) == 2
        seen.append(infos[0].frame_number)
        if len(seen) < 2:
            threading.Timer(0.02, cgsim.deliver_frames, (1, 1)).start()
    assert seen == [1, 2]


def test_health_and_messages(cap, caplog):
    assert cap.get_channel_status(1).state == vessaro1.ChannelState.RUNNING
    assert cap.get_channel_status(2).state == vessaro1.ChannelState.UNUSED
    with caplog.at_level(logging.WARNING, logger="vessaro"):
        cgsim.remove_card(2)
        assert eventually(lambda: cap.get_channel_status(1).state == vessaro1.ChannelState.GONE)
        # The message comes from the card's snap thread, through the GIL.
        assert eventually(lambda: any("went away" in r.getMessage() for r in caplog.records
                                      if r.name == "vessaro"))


def test_context_manager_closes_after_an_exception(cap):
    with pytest.raises(ZeroDivisionError):
        with cap:
            1 / 0
    assert cap.closed
    with pytest.raises(ValueError, match="closed"):
        cap.merge_image()
    assert cgsim.deliver_frames(1, 1) == 0  # the cards no longer snap
