// SPDX-License-Identifier: LGPL-2.1-or-later
#include "StatusText.h"

#include <map>
#include <mutex>
#include <string>

#include <vessaro/CGVideo.h>

namespace vessaro::cgframe {

// Known codes return string literals, which have static storage, so no lock is needed for them.
const char* StatusText(int code) {
  switch (code) {
    case CG_OK:
      return "The operation completed successfully.";
    case CG_ERR_INVALID_ARGUMENT:
      return "An argument is outside the values the capture card accepts.";
    case CG_ERR_INVALID_HANDLE:
      return "The card handle does not name an open capture card.";
    case CG_ERR_CARD_BUSY:
      return "The capture card is already open.";
    case CG_ERR_SNAP_NOT_OPEN:
      return "Snapping was started before it was opened with CGOpenSnapEx.";
    case CG_ERR_SNAP_RUNNING:
      return "The capture card is snapping; stop it first.";
    case CG_ERR_STATIC_MEMORY:
      return "The frame slots do not fit into the static memory.";
    case CG_ERR_MEMORY_RANGE:
      return "The range lies outside the static memory.";
    case CG_ERR_NO_CARD:
      return "No capture card was found.";
    case CG_ERR_NOT_LOCKED:
      return "The memory handle does not name a locked range of static memory.";
    case CG_ERR_FORMAT:
      return "The capture card does not know this video format or bit count.";
    case CG_ERR_SOURCE_IMAGE:
      return "No readable picture was found at the given path.";
    case CG_ERR_DEVICE_GONE:
      return "The capture card's device is gone (unplugged, or its driver was unloaded).";
    case CG_ERR_DEVICE_BUSY:
      return "The capture card's device is in use by another program.";
    case CG_ERR_DEVICE_ACCESS:
      return "No permission to open the capture card's device (is the user in the video group?).";
    case CG_ERR_DEVICE:
      return "The capture card's device refused the request.";
    case CG_ERR_FILE_OPEN:
      return "The file cannot be opened.";
    default:
      break;
  }
  // Texts of unknown codes are made once and kept, so every pointer handed
  // out stays valid.
  // Never destroyed: texts stay valid while other libraries shut down.
  static std::mutex* mutex = new std::mutex;  // guards texts
  // Both objects are allocated on the heap and never freed. std::map nodes never move when other
  // entries are inserted, and entries are never erased or changed, so each c_str pointer stays
  // valid for the life of the process.
  static auto* texts = new std::map<int, std::string>;
  // The lock covers both the lookup and the insertion, so two threads asking for the same new code
  // still share one entry.
  std::lock_guard<std::mutex> lock(*mutex);
  auto it = texts->find(code);
  // For example, code -42 gets "Unknown capture card status code -42." the first time it is asked
  // for; later calls return the same pointer.
  if (it == texts->end())
    it = texts->emplace(code, "Unknown capture card status code " + std::to_string(code) + ".")
             .first;
  return it->second.c_str();
}

}  // namespace vessaro::cgframe
