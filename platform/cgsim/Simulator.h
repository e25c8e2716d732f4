// SPDX-License-Identifier: LGPL-2.1-or-later
// The simulated SDK's one instance: its cards, static memory, trace, failure
// plans and frame rate. Made when the library loads (from the defaults and
// the environment) and never destroyed, so SDK calls from other libraries'
// shutdown code still find it; its snap threads are joined at unload.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <vessaro/CGVideo.h>

#include "Card.h"
#include "FailurePlans.h"
#include "Formats.h"
#include "StaticMemory.h"
#include "Trace.h"

namespace vessaro::cgsim {

/// Every member may be called from any thread.
class Simulator {
 public:
  static Simulator& Instance();

  Trace& trace() { return trace_; }
  FailurePlans& plans() { return plans_; }
  cgframe::StaticMemory& memory() { return memory_; }

  int cardTotal() const { return cardTotal_.load(); }
  /// Card `number` (from 1), or null when there is no such card.
  Card* CardByNumber(int number);
  /// The card a handle names by its number, or null when that card does not
  /// exist; the card itself tells whether the handle is still open.
  Card* CardByHandle(HCG handle);
  /// The card number a trace line shows for `handle`: 0 for a handle no
  /// successful BeginCGCard gave out.
  int TraceNumber(HCG handle) const;

  double frameRate() const { return frameRate_.load(); }
  void SetFrameRate(double framesPerSecond);
  /// CGSimReset. Not from a snap thread.
  void Reset(int cardTotal);
  /// Picture source of a card from a path (null or empty: the test pattern).
  int SetSourceImage(int cardNumber, const char* path);

  /// Stops snapping on every card and joins the snap threads (at unload).
  void StopSnapThreads();

 private:
  Simulator();

  // Serialises the control calls that replace cards' states or the memory
  // (reset, unload), so two of them never join the same thread. Taken before
  // any card's lock.
  std::mutex controlMutex_;
  std::atomic<int> cardTotal_{0};
  std::atomic<double> frameRate_{0.0};
  cgframe::StaticMemory memory_;
  Trace trace_;
  FailurePlans plans_;
  std::array<std::unique_ptr<Card>, kMaxCards> cards_;
};

}  // namespace vessaro::cgsim
