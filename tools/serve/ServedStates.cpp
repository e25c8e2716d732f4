// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ServedStates.h"

#include "StatusText.h"

namespace vessaro::serve {

// Code 0 means no error, so it gets empty text rather than a lookup.
std::string ErrorText(int code) {
  return code == 0 ? std::string() : vessaro::cgframe::StatusText(code);
}

}  // namespace vessaro::serve
