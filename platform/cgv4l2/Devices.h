// SPDX-License-Identifier: LGPL-2.1-or-later
// Finding the V4L2 capture devices that are the cards, and the small wrappers
// every device call goes through.
#pragma once

#include <string>
#include <vector>

namespace vessaro::cgv4l2 {

/// ioctl that is repeated when a signal interrupts it; 0 on success, else
/// -errno, so that callers keep the error without reading errno after other
/// calls. Thread: any.
int Xioctl(int fd, unsigned long request, void* argument);

/// The SDK status for an errno of a device call: ENODEV and ENXIO give
/// CG_ERR_DEVICE_GONE, EBUSY CG_ERR_DEVICE_BUSY, EACCES and EPERM
/// CG_ERR_DEVICE_ACCESS, anything else CG_ERR_DEVICE.
int StatusOfErrno(int error);

/// True when the device at `path` is a V4L2 video capture device that can
/// stream (single-planar capture with streaming I/O). A device that cannot be
/// opened is not one; for a permission problem a line on stderr says so
/// (once per path).
bool CanStream(const std::string& path);

/// The /dev/videoN entries of `folder` ("/dev") in the order of N.
std::vector<std::string> VideoNodes(const std::string& folder);

/// The card devices now: CGV4L2_DEVICE1..16 where set, the capture devices
/// found in /dev/video order for the other numbers (see AssignCards). Index 0
/// is card 1; an empty path is a card number without a device. Read anew on
/// every call, so a device plugged in later counts. Thread: any.
std::vector<std::string> CardDevices();

}  // namespace vessaro::cgv4l2
