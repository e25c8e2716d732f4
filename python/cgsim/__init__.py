# SPDX-License-Identifier: LGPL-2.1-or-later
# The package cgsim over its extension module _cgsim (cgsim_module.cpp, which
# holds the documentation help(cgsim) shows). The names and their types:
# __init__.pyi.
from _vessaro.loading import load_extension as _load_extension

__all__ = ["clear_trace", "deliver_frames", "fail_call", "frames_captured", "get_frame_rate",
           "get_static_memory_size", "remove_card", "reset", "set_frame", "set_frame_rate",
           "set_signal", "set_source_image", "set_static_memory_size", "set_trace_enabled",
           "trace"]
_load_extension(globals(), needs_numpy=False)
