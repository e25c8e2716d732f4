// SPDX-License-Identifier: LGPL-2.1-or-later
// The frame figures and the channel health as Python sees them: FrameInfo,
// ChannelStatus and the enum.IntEnum ChannelState.
#pragma once

#include <pybind11/pybind11.h>

#include <vessaro/FrameInfo.h>

namespace vessaro::python {

/// Adds FrameInfo, ChannelStatus and ChannelState to `module`. Once, at import.
void AddFrameFigures(pybind11::module_& module);

/// The Python FrameInfo of `info`. GIL held.
pybind11::object ToPython(const VessaroFrameInfo& info);
/// The Python ChannelStatus of `status`. GIL held.
pybind11::object ToPython(const VessaroChannelStatus& status);

}  // namespace vessaro::python
