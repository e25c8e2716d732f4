// SPDX-License-Identifier: LGPL-2.1-or-later
// A message receiver for tests that records the boxes a library shows, with
// the channel and card each is about.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <vessaro/MessageHandler.h>

namespace vessaro::testing {

struct Message {
  std::string caption;
  std::string text;
  int channel = -1;  ///< from 0; -1: about no one channel
  int card = 0;      ///< from 1; 0 with channel -1
};

/// Installs itself as the message receiver for its lifetime and keeps every
/// box shown meanwhile. One at a time per process.
class MessageRecorder {
 public:
  MessageRecorder() {
    current() = this;
    VessaroSetMessageReceiver(&MessageRecorder::Receive);
  }
  ~MessageRecorder() {
    VessaroSetMessageReceiver(nullptr);
    current() = nullptr;
  }
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  std::vector<Message> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  /// Boxes shown with this caption.
  std::vector<Message> withCaption(const std::string& caption) const {
    std::vector<Message> found;
    for (const Message& m : messages())
      if (m.caption == caption) found.push_back(m);
    return found;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
  }

 private:
  static MessageRecorder*& current() {
    static MessageRecorder* recorder = nullptr;
    return recorder;
  }
  static void Receive(const VessaroMessage* message) {
    MessageRecorder* self = current();
    if (self == nullptr) return;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->messages_.push_back({message->caption, message->text, message->channel, message->card});
  }

  mutable std::mutex mutex_;  // guards messages_
  std::vector<Message> messages_;
};

}  // namespace vessaro::testing
