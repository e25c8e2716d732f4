// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ChannelMessage.h"

#include "MessageBox.h"

namespace vessaro {

// The card number is the channel plus one, so channel 0 is card 1.
void ShowChannelMessage(const char* caption, int index, const std::string& text) {
  boundary::ShowMessageBox(caption, text, boundary::MessageSubject{index, index + 1});
}

}  // namespace vessaro
