// SPDX-License-Identifier: LGPL-2.1-or-later
#include "MessageText.h"

namespace vessaro::rtsp {

// Any message that is not an error is parsed as a warning, so callers pass only those two kinds.
// The message text is copied before the error is cleared, and the debug detail is freed.
std::string MessageText(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
    gst_message_parse_error(message, &error, &debug);
  else
    gst_message_parse_warning(message, &error, &debug);
  std::string text = error ? error->message : "unknown problem";
  g_clear_error(&error);
  g_free(debug);
  return text;
}

}  // namespace vessaro::rtsp
