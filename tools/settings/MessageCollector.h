// SPDX-License-Identifier: LGPL-2.1-or-later
// Collects the message boxes the settings libraries show while a file is
// read or written, so the tool can print them with the values they concern.
#pragma once

#include <string>
#include <vector>

namespace vessaro::tools {

struct CollectedMessage {
  std::string caption;
  std::string text;
};

/// Installs itself as the libraries' message handler for its lifetime and
/// keeps every box shown meanwhile; restores the default handler (standard
/// error) when destroyed. One at a time per process. Thread: the tool's main
/// thread (the settings libraries report on the calling thread).
class MessageCollector {
 public:
  MessageCollector();
  ~MessageCollector();
  MessageCollector(const MessageCollector&) = delete;
  MessageCollector& operator=(const MessageCollector&) = delete;

  /// The boxes shown since construction or the last take, in order; clears them.
  std::vector<CollectedMessage> take();

 private:
  static void handle(const char* caption, const char* text);

  std::vector<CollectedMessage> messages_;
};

}  // namespace vessaro::tools
