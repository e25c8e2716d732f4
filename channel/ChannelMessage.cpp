// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ChannelMessage.h"

#include "MessageBox.h"

namespace vessaro {

void ShowChannelMessage(const char* caption, int index, const std::string& text) {
  win32::ShowMessageBox(caption, text, win32::MessageSubject{index, index + 1});
}

}  // namespace vessaro
