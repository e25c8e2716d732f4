# SPDX-License-Identifier: LGPL-2.1-or-later
"""The frame loop both capture classes offer as frames()."""


def frame_loop(capture, channel, timeout, take):
    """Waits for each new frame of ``channel`` of ``capture`` and yields
    ``take()``: ``(pictures, infos)``, the pictures and the FrameInfo of each
    camera's part of them. Ends when wait_frame gives None."""
    last = -1
    while True:
        info = capture.wait_frame(channel, last, timeout)
        if info is None:
            return
        pictures, infos = take()
        # The pictures may hold a newer frame than the one waited for.
        last = max(info.frame_number, infos[channel].frame_number if channel < len(infos) else -1)
        yield pictures, infos
