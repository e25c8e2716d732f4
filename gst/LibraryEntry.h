// SPDX-License-Identifier: LGPL-2.1-or-later
// Looks up a C function in one library of the process by its soname, so the
// lookup starts at that library and never lands on a same-named function of
// another library loaded earlier (both generation libraries export
// VessaroSetSettingsFolder and VessaroSetMessageHandler).
#pragma once

namespace vessaro::gst {

/// The address of `name` as the already loaded library `soname` defines it,
/// or null. Thread: any.
void* LibraryEntry(const char* soname, const char* name);

}  // namespace vessaro::gst
