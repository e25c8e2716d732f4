// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ServeOptions.h"

#include <filesystem>
#include <system_error>

#include <CLI/CLI.hpp>

#include "AllowOrigin.h"
#include "PlainOptions.h"

namespace vessaro::serve {
namespace {

// Builds a CLI11 check for --settings. An empty return accepts the text, and any other return is
// the error shown. The error_code overload of is_directory does not throw, so a path that cannot
// be examined counts as no folder and is rejected.
CLI::Validator Folder() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::error_code error;
        if (std::filesystem::is_directory(text, error)) return {};
        return "there is no folder \"" + text +
               "\" (give the folder that holds CardConfig.xml or CardSetting.ini)";
      },
      "");
}

// The text that OriginProblem returns becomes the parse error, so a bad --allow-origin fails at
// parse time and never reaches the server.
CLI::Validator Origin() {
  return CLI::Validator([](std::string& text) { return OriginProblem(text); }, "");
}

}  // namespace

// Each option writes straight into a field of `options`, so any field whose option is not given
// keeps its default from ServeOptions. The exit code, or -1, comes unchanged from ParsePlainly.
int ParseServeOptions(int argc, const char* const* argv, ServeOptions& options, std::ostream& out,
                      std::ostream& err) {
  CLI::App app{
      "Shows the cameras in a browser and tells monitoring how they are: a page with every "
      "channel at http://ADDRESS:PORT/, each channel's MJPEG stream "
      "(/channel/N/stream.mjpeg) and snapshot (/channel/N/snapshot.jpg), /state (JSON), "
      "/metrics (Prometheus) and /healthz, and each channel as an RTSP stream "
      "(rtsp://ADDRESS:PORT/channelN). One capture serves them all: the channels of "
      "generation 2 (CardConfig.xml), or the stitched picture of generation 1 "
      "(CardSetting.ini) as channel 1. Listens on 127.0.0.1 (this machine only) unless told "
      "otherwise. SIGHUP reloads the settings; SIGINT or SIGTERM stops.",
      "vessaro-serve"};
  // Adds the listening and access options shared by HTTP and RTSP, filling `options.access`.
  access::AddAccessOptions(app, options.access);
  // Port 0 passes the 0 to 65535 check on purpose, since it asks for a free port.
  app.add_option("--http-port", options.httpPort,
                 "TCP port of the page and the streams (default 8080); 0 picks a free one, "
                 "which the tool prints")
      ->check(tools::WholeNumber(0, 65535))
      ->type_name("PORT");
  app.add_option("--rtsp-port", options.rtspPort,
                 "TCP port of the RTSP streams (default 8554); 0 picks a free one, which the "
                 "tool prints")
      ->check(tools::WholeNumber(0, 65535))
      ->type_name("PORT");
  app.add_flag("--no-rtsp", options.noRtsp, "Serve no RTSP, HTTP alone");
  app.add_option("--rtsp-encoder", options.rtspEncoder,
                 "h264 (x264enc, the default where installed) or jpeg (good plugins only; "
                 "pictures grow to whole 8 x 8 blocks with their edge pixels)")
      ->check(tools::OneOf({"h264", "jpeg"}))
      ->type_name("h264|jpeg");
  // The value is checked by Origin() as it is parsed, so an empty value is never checked here.
  app.add_option("--allow-origin", options.allowOrigin,
                 "Let the pages of this one other site read the answers "
                 "(Access-Control-Allow-Origin), e.g. https://dashboard.example; none by default")
      ->check(Origin())
      ->type_name("ORIGIN");
  app.add_option("--generation", options.generation,
                 "2 (the default): every channel of CardConfig.xml; 1: the stitched picture of "
                 "CardSetting.ini as channel 1")
      ->check(tools::WholeNumber(1, 2))
      ->type_name("1|2");
  app.add_option("--jpeg-quality", options.jpegQuality,
                 "JPEG quality of the streams and snapshots, 1 to 100 (default 80)")
      ->check(tools::WholeNumber(1, 100))
      ->type_name("Q");
  // Folder() only checks that the folder exists. Whether it holds a settings file is left to
  // whoever reads it. VESSARO_SYSTEM_SETTINGS_DIR is pasted into the help text as a string
  // literal, so it must expand to one.
  app.add_option("--settings", options.settingsFolder,
                 "Read the settings file from this folder. Without it: VESSARO_SETTINGS_DIR, "
                 "else the first folder that holds the file of: the program's, "
                 "~/.config/vessaro ($XDG_CONFIG_HOME), " VESSARO_SYSTEM_SETTINGS_DIR)
      ->check(Folder())
      ->type_name("DIR");
  // Only the option's value is stored here; setting VESSARO_CARD_SDK happens where `options.sdk`
  // is used.
  app.add_option("--sdk", options.sdk,
                 "Card SDK: sim (the simulator) or v4l2 (the machine's V4L2 capture devices); "
                 "sets VESSARO_CARD_SDK (default: as it is set, else sim)")
      ->check(tools::OneOf({"sim", "v4l2"}))
      ->type_name("sim|v4l2");
  tools::AddVersion(app, 0);
  tools::PlainHelp(app);
  return tools::ParsePlainly(app, argc, argv, out, err);
}

}  // namespace vessaro::serve
