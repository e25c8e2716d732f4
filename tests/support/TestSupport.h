// Helpers shared by the test programs: a message handler that records the
// boxes a library shows, and the simulator's trace split into lines.
#pragma once

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <vessaro/CGSim.h>
#include <vessaro/MessageHandler.h>

namespace vessaro::testing {

struct Message {
  std::string caption;
  std::string text;
};

/// Installs itself as the message handler for its lifetime and keeps every
/// box shown meanwhile. One at a time per process.
class MessageRecorder {
 public:
  MessageRecorder() {
    current() = this;
    VessaroSetMessageHandler(&MessageRecorder::Handle);
  }
  ~MessageRecorder() {
    VessaroSetMessageHandler(nullptr);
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
  static void Handle(const char* caption, const char* text) {
    MessageRecorder* self = current();
    if (self == nullptr) return;
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->messages_.push_back({caption, text});
  }

  mutable std::mutex mutex_;  // guards messages_
  std::vector<Message> messages_;
};

/// The simulator's trace as lines.
inline std::vector<std::string> TraceLines() {
  std::vector<std::string> lines;
  std::istringstream in(CGSimTrace());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// Trace lines that start with `prefix` (e.g. "EndCGCard").
inline std::vector<std::string> TraceLinesStartingWith(const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : TraceLines())
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  return found;
}

/// Position of the first trace line equal to `line`, or -1.
inline int TraceIndexOf(const std::string& line) {
  std::vector<std::string> lines = TraceLines();
  auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

}  // namespace vessaro::testing
