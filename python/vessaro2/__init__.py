# SPDX-License-Identifier: LGPL-2.1-or-later
# The package vessaro2 over its extension module _vessaro2 (vessaro2_module.cpp,
# which holds the documentation help(vessaro2) shows) and the Python the
# packages share (_vessaro). The names and their types: __init__.pyi.
from _vessaro.frames import frame_loop as _frame_loop
from _vessaro.loading import load_extension as _load_extension

__all__ = ["CARD_CAPTURING", "CARD_STOPPED", "ChannelState", "ChannelStatus", "CVessaro",
           "FrameInfo", "set_message_handler", "set_settings_folder"]
_extension = _load_extension(globals())  # NumPy first, then _vessaro2, saying what is wrong


def frames(self, channel=0, timeout=None):
    """Yields ``(pictures, infos)`` for each new frame of ``channel``: the
    pictures of get_capture_image() and the FrameInfo of each
    (get_picture_frame_info). Waits with wait_frame, never polls; a frame that
    comes while the loop body runs is yielded next, earlier ones are skipped.
    Ends when wait_frame gives None: at the timeout (seconds between frames),
    when snapping stops or restarts, or when the object is closed."""

    def take():
        pictures = self.get_capture_image()
        return pictures, [self.get_picture_frame_info(i) for i in range(len(pictures))]

    yield from _frame_loop(self, channel, timeout, take)


frames.__qualname__ = "CVessaro.frames"
_extension.CVessaro.frames = frames
del frames
