# SPDX-License-Identifier: LGPL-2.1-or-later
"""vessaro2: the generation-2 capture object from Python, on the simulator."""

import gc
import logging
import sys
import threading
import time
import tracemalloc

import numpy as np
import pytest

import cgsim
import vessaro2
from conftest import card_config, eventually


@pytest.fixture
def open_capture(settings_folder, simulator):
    """open_capture(xml) -> a started CVessaro reading `xml`; closed after the test."""
    made = []

    def make(xml=card_config(), start=True):
        (settings_folder / "CardConfig.xml").write_text(xml)
        vessaro2.set_settings_folder(settings_folder)
        cap = vessaro2.CVessaro()
        made.append(cap)
        assert cap.init_card()
        if start:
            assert cap.capture() == vessaro2.CARD_CAPTURING
        return cap

    yield make
    for cap in made:
        cap.close()
    vessaro2.set_settings_folder(None)


def frame_of(rng, height, width, pixel_bytes):
    shape = (height, width) if pixel_bytes == 1 else (height, width, pixel_bytes)
    return rng.integers(0, 256, shape, dtype=np.uint8)


# format, bytes per pixel the card stores, channels of the picture, whether the
# picture holds the card's bytes as they are (the others are converted).
FORMATS = [
    (5, 1, 1, True),  # grey 0-255
    (6, 1, 1, False),  # grey 16-235, stretched
    (1, 3, 3, True),  # B, G, R
    (4, 4, 3, True),  # B, G, R, unused byte
    (0, 2, 3, False),  # YUV 4:2:2
    (2, 2, 3, False),  # RGB 5:6:5
    (3, 2, 3, False),  # RGB 5:5:5
]


@pytest.mark.parametrize("video_format,stored,channels,as_given", FORMATS)
def test_pictures_hold_the_simulators_frames(open_capture, video_format, stored, channels,
                                             as_given):
    # 36 x 20 pixels: rows of 36 bytes fit an array as they are, and the
    # second channel's 33-pixel rows (the library pads them) take the copy.
    cap = open_capture(card_config(video_format, [(36, 20, 3, (0, 0, 0, 0)),
                                                  (33, 10, 3, (0, 0, 0, 0))]))
    rng = np.random.default_rng(video_format)
    frames = [frame_of(rng, 20, 36, stored), frame_of(rng, 10, 33, stored)]
    for card, frame in enumerate(frames, start=1):
        cgsim.set_frame(card, frame)
        assert cgsim.deliver_frames(card, 1) == 1
    shapes = [(20, 36), (10, 33)] if channels == 1 else [(20, 36, 3), (10, 33, 3)]
    for attempt in range(2):  # the first call learns the shapes, the second uses them
        pictures = cap.get_capture_image()
        assert [p.shape for p in pictures] == shapes
        assert all(p.dtype == np.uint8 and p.flags.c_contiguous for p in pictures)
        singles = [cap.get_channel_image(0), cap.get_channel_image(1)]
        for picture, single, frame in zip(pictures, singles, frames):
            assert np.array_equal(picture, single)
            if as_given:
                expected = frame if stored == 1 else frame[..., :3]
                assert np.array_equal(picture, expected), f"format {video_format}, call {attempt}"


def test_turned_and_cropped_pictures(open_capture):
    # The same frame turned a quarter clockwise, once whole and once cropped:
    # the cropped array is the window of the whole one (the turn's own bytes
    # are the C++ tests' subject).
    cap = open_capture(card_config(5, [(40, 30, 0, (0, 0, 0, 0)), (40, 30, 0, (2, 3, 4, 1))]))
    frame = frame_of(np.random.default_rng(7), 30, 40, 1)
    for card in (1, 2):
        cgsim.set_frame(card, frame)
        cgsim.deliver_frames(card, 1)
    whole, cropped = cap.get_capture_image()
    assert whole.shape == (40, 30) and cropped.shape == (35, 25)
    assert np.array_equal(cropped, whole[4:40 - 1, 2:30 - 3])
    assert np.array_equal(cap.get_channel_image(1), cropped)


def test_out_is_filled_in_place(open_capture):
    cap = open_capture(card_config(1, [(32, 24, 3, (0, 0, 0, 0))]))
    rng = np.random.default_rng(1)
    out = np.zeros((24, 32, 3), np.uint8)
    for _ in range(3):
        frame = frame_of(rng, 24, 32, 3)
        cgsim.set_frame(1, frame)
        cgsim.deliver_frames(1, 1)
        before = out.__array_interface__["data"][0]
        assert cap.get_channel_image(0, out=out) is out
        assert out.__array_interface__["data"][0] == before
        assert np.array_equal(out, frame)


@pytest.mark.parametrize("bad,why", [
    (np.zeros((24, 32), np.uint8), "shape (24, 32)"),
    (np.zeros((24, 32, 3), np.float32), "dtype float32"),
    (np.zeros((24, 64, 3), np.uint8)[:, ::2], "not C-contiguous"),
    (np.zeros((24, 32, 3), np.uint8, order="F"), "not C-contiguous"),
    (np.frombuffer(bytes(24 * 32 * 3), np.uint8).reshape(24, 32, 3), "read-only"),
    (bytearray(24 * 32 * 3), "bytearray"),
])
def test_out_of_another_kind_is_refused(open_capture, bad, why):
    cap = open_capture(card_config(1, [(32, 24, 3, (0, 0, 0, 0))]))
    for attempt in range(2):
        with pytest.raises(ValueError, match=r"shape \(24, 32, 3\)") as error:
            cap.get_channel_image(0, out=bad)
        assert why in str(error.value)
        cap.get_channel_image(0)  # the shape is known from here on


def test_channels_not_in_use(open_capture):
    cap = open_capture()
    for call in (cap.get_channel_image, cap.get_frame_info, cap.get_picture_frame_info,
                 cap.wait_frame):
        with pytest.raises(ValueError, match=r"channel 2 \(channel=1\) is not in use"):
            call(1)
        with pytest.raises(ValueError, match=r"channel 5 \(channel=4\) does not exist"):
            call(4)
    assert cap.get_channel_status(1).state == vessaro2.ChannelState.UNUSED


def test_frame_figures(open_capture):
    cap = open_capture(card_config(5, [(16, 8, 3, (0, 0, 0, 0))] * 2))
    assert cap.get_frame_info(0).frame_number == -1
    before = time.monotonic_ns()
    cgsim.deliver_frames(1, 3)
    info = cap.get_frame_info(0)
    assert (info.frame_number, info.frames_converted, info.frames_lost) == (3, 3, 0)
    assert before <= info.capture_time_ns <= time.monotonic_ns()
    assert cap.get_picture_frame_info(0).frame_number == -1  # no picture yet
    cap.get_capture_image()
    assert cap.get_picture_frame_info(0).capture_time_ns == info.capture_time_ns
    cgsim.deliver_frames(2, 1)
    cap.get_channel_image(1)
    assert cap.get_picture_frame_info(1).frame_number == 1
    assert "frame_number=3" in repr(info)


def test_wait_frame(open_capture):
    cap = open_capture()
    # A timeout gives None.
    assert cap.wait_frame(0, timeout=0.05) is None
    # A frame that comes from another thread ends the wait.
    threading.Timer(0.05, cgsim.deliver_frames, (1, 2)).start()
    info = cap.wait_frame(0, timeout=10)
    assert info is not None and info.frame_number >= 1
    # A frame already there above after_frame_number returns at once.
    cgsim.deliver_frames(1, 1)
    assert cap.wait_frame(0, info.frame_number, timeout=0).frame_number > info.frame_number
    # A stop from another thread ends a wait without limit.
    stopper = threading.Timer(0.1, cap.capture)
    stopper.start()
    assert cap.wait_frame(0, 1 << 40) is None
    stopper.join()
    assert cap.query_card_status() == vessaro2.CARD_STOPPED
    # Not snapping: None at once.
    assert cap.wait_frame(0) is None


def test_wait_frame_ends_when_closed_from_another_thread(open_capture):
    cap = open_capture()
    results = []
    waiter = threading.Thread(target=lambda: results.append(cap.wait_frame(0, 1 << 40)))
    waiter.start()
    time.sleep(0.1)
    cap.close()
    waiter.join(10)
    assert not waiter.is_alive() and results == [None]
    with pytest.raises(ValueError, match="closed"):
        cap.wait_frame(0)


def test_frames_loop(open_capture):
    cap = open_capture(card_config(5, [(16, 8, 3, (0, 0, 0, 0))] * 2))
    threading.Timer(0.05, cgsim.deliver_frames, (1, 1)).start()
    seen = []
    for pictures, infos in cap.frames(timeout=0.5):
        assert [p.shape for p in pictures] == [(8, 16), (8, 16)]
        assert len(infos) == 2
        seen.append(infos[0].frame_number)
        if len(seen) < 3:
            threading.Timer(0.02, cgsim.deliver_frames, (1, 1)).start()
    assert seen == [1, 2, 3]  # each new frame once, then the timeout ends the loop


def test_health(open_capture):
    cap = open_capture(card_config(5, [(16, 8, 3, (0, 0, 0, 0))] * 2))
    status = cap.get_channel_status(0)
    assert status.state == vessaro2.ChannelState.RUNNING
    assert isinstance(status.state, vessaro2.ChannelState) and status.state == 2
    assert status.device == "simulated card 1" and status.last_error == 0
    cgsim.set_signal(2, False)
    cgsim.deliver_frames(2, 2)
    assert cap.get_channel_status(1).state == vessaro2.ChannelState.NO_SIGNAL
    messages = []
    vessaro2.set_message_handler(lambda caption, text: messages.append((caption, text)))
    try:
        cgsim.remove_card(1)
        assert eventually(lambda: cap.get_channel_status(0).state == vessaro2.ChannelState.GONE)
        assert cap.wait_frame(0, timeout=1) is None
        assert eventually(lambda: any("went away" in text for _, text in messages))
    finally:
        vessaro2.set_message_handler(None)
    cap.capture()
    assert cap.get_channel_status(1).state == vessaro2.ChannelState.STOPPED


def test_messages_reach_logging(settings_folder, simulator, caplog):
    # No CardConfig.xml: the constructor reports it and the object has no channel.
    vessaro2.set_settings_folder(settings_folder)
    try:
        with caplog.at_level(logging.WARNING, logger="vessaro"):
            with vessaro2.CVessaro() as cap:
                assert cap.get_capture_image() == []
        records = [r for r in caplog.records if r.name == "vessaro"]
        assert records and records[0].levelno == logging.ERROR
        assert "CardConfig.xml" in records[0].getMessage()
        assert records[0].getMessage().startswith("Error message: ")
    finally:
        vessaro2.set_settings_folder(None)


def test_messages_reach_a_custom_handler(settings_folder, simulator):
    got = []
    vessaro2.set_message_handler(lambda caption, text: got.append((caption, text)))
    vessaro2.set_settings_folder(settings_folder)
    try:
        with vessaro2.CVessaro():
            pass
    finally:
        vessaro2.set_settings_folder(None)
        vessaro2.set_message_handler(None)
    assert got and got[0][0] == "Error message" and "CardConfig.xml" in got[0][1]
    with pytest.raises(TypeError):
        vessaro2.set_message_handler(42)


def test_a_handler_that_raises_or_calls_back(open_capture, monkeypatch):
    cap = open_capture(start=False)
    calls = []
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)

    def handler(caption, text):
        calls.append(text)
        cap.query_card_status()  # the object that is reporting

    vessaro2.set_message_handler(handler)
    try:
        cgsim.fail_call("CGStartSnapEx", -1, 1)
        # Reports the card that failed to start; the handler's call back is
        # refused instead of hanging, and its exception goes no further.
        assert cap.capture() == vessaro2.CARD_STOPPED
    finally:
        vessaro2.set_message_handler(None)
    assert calls
    assert unraisable and isinstance(unraisable[0].exc_value, RuntimeError)
    assert "must not call the capture object" in str(unraisable[0].exc_value)
    # From a snap thread, while the host's thread may be stopping and waiting
    # for it: refused too, instead of a deadlock.
    assert cap.capture() == vessaro2.CARD_CAPTURING
    unraisable.clear()
    vessaro2.set_message_handler(lambda caption, text: cap.close())
    try:
        cgsim.remove_card(1)
        assert eventually(lambda: unraisable)
    finally:
        vessaro2.set_message_handler(None)
    assert "must not call the capture object" in str(unraisable[0].exc_value)
    assert not cap.closed


def test_context_manager_closes_after_an_exception(open_capture, settings_folder):
    cap = open_capture()
    with pytest.raises(KeyError):
        with cap:
            raise KeyError("host code failed")
    assert cap.closed
    with pytest.raises(ValueError, match="closed"):
        cap.get_capture_image()
    cap.close()  # again: nothing
    # The cards are free again: a new object takes them and snaps.
    with vessaro2.CVessaro() as again:
        again.init_card()
        assert again.capture() == vessaro2.CARD_CAPTURING
        assert cgsim.deliver_frames(1, 1) == 1


def test_one_object_at_a_time(open_capture, settings_folder):
    cap = open_capture()
    with pytest.raises(RuntimeError, match="another CVessaro"):
        vessaro2.CVessaro()
    with pytest.raises(RuntimeError, match="close it first"):
        vessaro2.set_settings_folder(settings_folder)
    cap.close()
    vessaro2.set_settings_folder(settings_folder)


def test_settings_folder_refusals(tmp_path):
    with pytest.raises(NotADirectoryError):
        vessaro2.set_settings_folder(tmp_path / "missing")
    vessaro2.set_settings_folder(None)


def test_no_leaks_in_ten_thousand_calls(open_capture):
    cap = open_capture(card_config(1, [(32, 24, 3, (0, 0, 0, 0)), (30, 10, 3, (0, 0, 0, 0))]))
    cgsim.deliver_frames(1, 1)
    cgsim.deliver_frames(2, 1)
    out = np.zeros((24, 32, 3), np.uint8)

    def calls():
        cap.get_channel_image(0, out=out)
        cap.get_channel_image(0)
        cap.get_channel_image(1)
        cap.get_capture_image()
        cap.get_frame_info(0)
        cap.get_picture_frame_info(1)
        cap.get_channel_status(0)
        cap.wait_frame(0, timeout=0)
        try:
            cap.get_channel_image(0, out=np.zeros(3, np.uint8))
        except ValueError:
            pass

    def rss():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * 4096

    for _ in range(200):  # warm up: caches, the allocator's pools
        calls()
    gc.collect()
    references = (sys.getrefcount(out), sys.getrefcount(cap), sys.getrefcount(None))
    rss_before = rss()
    tracemalloc.start()
    traced_before, _ = tracemalloc.get_traced_memory()
    for _ in range(10_000):
        calls()
    gc.collect()
    traced_after, _ = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    rss_after = rss()
    assert (sys.getrefcount(out), sys.getrefcount(cap)) == references[:2]
    # None's count moves with unrelated objects; a leak of one per call would
    # show as tens of thousands.
    assert abs(sys.getrefcount(None) - references[2]) < 1000
    assert traced_after - traced_before < 64 * 1024, traced_after - traced_before
    assert rss_after - rss_before < 4 * 1024 * 1024, rss_after - rss_before


def test_update_setting_changes_the_pictures(open_capture, settings_folder):
    cap = open_capture(card_config(1, [(32, 24, 3, (0, 0, 0, 0))]))
    out = cap.get_channel_image(0)
    assert out.shape == (24, 32, 3)
    (settings_folder / "CardConfig.xml").write_text(card_config(5, [(20, 12, 3, (0, 0, 0, 0))]))
    cap.update_setting()
    assert cap.query_card_status() == vessaro2.CARD_CAPTURING  # restarted
    with pytest.raises(ValueError, match=r"shape \(12, 20\) for channel 1 \(channel=0\)"):
        cap.get_channel_image(0, out=out)
    frame = frame_of(np.random.default_rng(5), 12, 20, 1)
    cgsim.set_frame(1, frame)
    cgsim.deliver_frames(1, 1)
    assert np.array_equal(cap.get_channel_image(0), frame)
    assert [p.shape for p in cap.get_capture_image()] == [(12, 20)]


def test_pictures_while_another_thread_changes_their_size(open_capture, settings_folder):
    # A call makes its arrays in the shapes the last call told; when another
    # thread's update_setting changed the size meanwhile, the library
    # releases the header laid over such an array and makes a picture of its
    # own, which the call copies. Either way every picture is whole.
    sizes = {(24, 32), (12, 20)}
    configs = [card_config(5, [(w, h, 3, (0, 0, 0, 0))] * 2) for h, w in sorted(sizes)]
    cap = open_capture(configs[0])
    for card in (1, 2):
        cgsim.set_frame(card, bytes([7]) * 32 * 24)
    stop = threading.Event()

    def change_sizes():
        turn = 0
        while not stop.is_set():
            turn += 1
            (settings_folder / "CardConfig.xml").write_text(configs[turn % 2])
            cap.update_setting()

    changer = threading.Thread(target=change_sizes)
    changer.start()
    try:
        for _ in range(300):
            cgsim.deliver_frames(1, 1)
            cgsim.deliver_frames(2, 1)
            pictures = cap.get_capture_image()
            try:
                pictures.append(cap.get_channel_image(1))
            except ValueError:
                pass  # channel 2 not in use for a moment: the settings are being read
            for picture in pictures:
                assert picture.shape in sizes
                assert np.all(picture == picture.flat[0]) and picture.flat[0] in (0, 7)
    finally:
        stop.set()
        changer.join()


def test_a_message_from_a_snap_thread_during_a_wait(open_capture):
    # A thread waits (GIL released) while card 1's snap thread reports the
    # card gone (GIL taken for the handler): neither blocks the other.
    cap = open_capture(card_config(5, [(16, 8, 3, (0, 0, 0, 0))] * 2))
    messages, results = [], []
    vessaro2.set_message_handler(
        lambda caption, text: messages.append(threading.current_thread() is threading.main_thread()))
    try:
        waiter = threading.Thread(target=lambda: results.append(cap.wait_frame(0, 1 << 40)))
        waiter.start()
        time.sleep(0.1)
        cgsim.remove_card(1)
        waiter.join(10)
        assert not waiter.is_alive() and results == [None]
        assert eventually(lambda: messages)
        assert messages == [False]  # from the snap thread, not ours
    finally:
        vessaro2.set_message_handler(None)
    # The other channel goes on.
    cgsim.deliver_frames(2, 1)
    assert cap.wait_frame(1, timeout=5).frame_number == 1
