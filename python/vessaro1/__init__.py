# SPDX-License-Identifier: LGPL-2.1-or-later
# The package vessaro1 over its extension module _vessaro1 (vessaro1_module.cpp,
# which holds the documentation help(vessaro1) shows) and the Python the
# packages share (_vessaro). The names and their types: __init__.pyi.
from _vessaro.frames import frame_loop as _frame_loop
from _vessaro.loading import load_extension as _load_extension

__all__ = ["CARD_CAPTURING", "CARD_STOPPED", "ChannelState", "ChannelStatus", "FrameInfo",
           "Vessaro", "set_message_handler", "set_settings_folder"]
_extension = _load_extension(globals())  # NumPy first, then _vessaro1, saying what is wrong


def frames(self, channel=0, timeout=None):
    """Yields ``(picture, infos)`` for each new frame of camera ``channel``:
    the stitched picture of merge_image() and the FrameInfo of each camera's
    part of it (get_picture_frame_info of the cameras in use). Waits with
    wait_frame, never polls; a frame that comes while the loop body runs is
    yielded next, earlier ones are skipped. Ends when wait_frame gives None:
    at the timeout (seconds between frames), when snapping stops or
    restarts, or when the object is closed."""

    def take():
        return self.merge_image(), self._picture_frame_infos()

    yield from _frame_loop(self, channel, timeout, take)


frames.__qualname__ = "Vessaro.frames"
_extension.Vessaro.frames = frames
del frames
