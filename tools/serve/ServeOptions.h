// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro-serve's command line.
#pragma once

#include <ostream>
#include <string>

#include "AccessOptions.h"

namespace vessaro::serve {

struct ServeOptions {
  int generation = 2;
  std::string settingsFolder;  ///< empty: the settings rule chooses
  std::string sdk;             ///< empty: VESSARO_CARD_SDK as it is
  /// --address (checked: ParseListenAddress takes it), --auth-file,
  /// --tls-cert, --tls-key, --max-clients: for HTTP and RTSP alike.
  access::AccessOptions access;
  int httpPort = 8080;
  int jpegQuality = 80;
  bool noRtsp = false;        ///< --no-rtsp: HTTP alone
  int rtspPort = 8554;
  std::string rtspEncoder;     ///< empty: h264 where x264enc is installed, else jpeg
  std::string allowOrigin;     ///< empty: no cross-origin header; checked: OriginProblem
};

/// Parses `argv` into `options`, printing help, the version or a plain error.
/// -1 to go on, else the exit code (0 after --help or --version, 2 after an
/// error). Thread: main.
int ParseServeOptions(int argc, const char* const* argv, ServeOptions& options, std::ostream& out,
                      std::ostream& err);

}  // namespace vessaro::serve
