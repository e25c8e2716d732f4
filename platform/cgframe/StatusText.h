// SPDX-License-Identifier: LGPL-2.1-or-later
// English texts of the SDK's status codes.
#pragma once

namespace vessaro::cgframe {

/// The text of `code`; never null, valid for the life of the process. A code
/// the SDK does not define gets a text naming it. Thread: any.
const char* StatusText(int code);

}  // namespace vessaro::cgframe
