// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro-rtsp: serves every generation-2 channel that gives pictures as an
// RTSP stream, rtsp://ADDRESS:PORT/channelN (N from 1, as the other tools
// number channels for the user), each from a vessaro2src element (channel
// N - 1) on GStreamer's RTSP server. Every client of a channel shares one
// pipeline; all pipelines share the process's one capture object.
//
// Closed by default: it listens on 127.0.0.1 unless --address says
// otherwise; --auth-file, --tls-cert/--tls-key and --max-clients (the access
// library, tools/access) decide who else may watch.
//
// The server itself, its access rules, its encoders and its log are the RTSP
// library's (RtspService.h), which vessaro-serve runs too; this program adds
// the vessaro2src source of each channel, and serves only the channels that
// give pictures at start (ChannelProbe.h).
//
// Threads: the main thread sets up and runs the main loop, where the RTSP
// server accepts connections; it serves them on its client thread, and the
// media pipelines stream on GStreamer's threads, whose bus messages are
// printed from there.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <gst/gst.h>
#include <CLI/CLI.hpp>

#include "AccessOptions.h"
#include "ChannelProbe.h"
#include "EdgePadElement.h"
#include "FailedAttempts.h"
#include "ListenAddress.h"
#include "PasswordFile.h"
#include "PlainOptions.h"
#include "RtspEncoder.h"
#include "RtspService.h"
#include "ServerCertificate.h"
#include "SettingsRule.h"

namespace {

namespace access = vessaro::access;
namespace rtsp = vessaro::rtsp;

constexpr const char* kTool = "vessaro-rtsp";

struct Options {
  access::AccessOptions access;
  int port = 8554;
  std::string encoder;  // empty: h264 where x264enc is installed, else jpeg
  int channels = 4;
  std::string settingsDir;
  std::string sdk;
};

bool HasElement(const char* name) {
  GstElementFactory* factory = gst_element_factory_find(name);
  if (!factory) return false;
  gst_object_unref(factory);
  return true;
}

std::string Quoted(const std::string& text) {
  gchar* escaped = g_strescape(text.c_str(), nullptr);
  std::string quoted = "\"" + std::string(escaped) + "\"";
  g_free(escaped);
  return quoted;
}

// The source element of one channel, as a launch text.
std::string Source(const Options& options, int channel) {
  std::string source = "vessaro2src channel=" + std::to_string(channel) +
                       " settings-dir=" + Quoted(options.settingsDir);
  if (!options.sdk.empty()) source += " sdk=" + options.sdk;
  return source;
}

// The plugins of the build, or of the prefix this program is installed in,
// are found without GST_PLUGIN_PATH.
void AddPluginFolders() {
  gchar* program = g_file_read_link("/proc/self/exe", nullptr);
  if (!program) return;
  gchar* folder = g_path_get_dirname(program);
  const std::string plugins = std::string(folder) == VESSARO_RTSP_BUILD_DIR
                                  ? std::string(VESSARO_GST_PLUGIN_BUILD_DIR)
                                  : std::string(folder) + "/" + VESSARO_BIN_TO_PLUGINS;
  if (g_file_test(plugins.c_str(), G_FILE_TEST_IS_DIR))
    gst_registry_scan_path(gst_registry_get(), plugins.c_str());
  g_free(folder);
  g_free(program);
}

// One line on standard error, whole. Thread: any.
void Log(const std::string& line) {
  static std::mutex mutex;  // keeps lines whole
  std::lock_guard<std::mutex> lock(mutex);
  std::fprintf(stderr, "%s: %s\n", kTool, line.c_str());
}

gboolean Quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

void Warn(const std::string& text) { std::cerr << kTool << ": warning: " << text << "\n"; }

int Fail(const std::string& text) {
  std::cerr << kTool << ": " << text << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{
      "Serves each channel of the generation-2 cards (CardConfig.xml) that gives pictures as an "
      "RTSP stream at rtsp://ADDRESS:PORT/channelN, N from 1. Listens on 127.0.0.1 (this "
      "machine only) unless told otherwise.",
      kTool};
  access::AddAccessOptions(app, options.access);
  app.add_option("--port", options.port,
                 "TCP port of the RTSP server (default 8554); 0 picks a free one")
      ->check(vessaro::tools::WholeNumber(0, 65535))
      ->type_name("PORT");
  app.add_option("--encoder", options.encoder,
                 "h264 (x264enc, the default where installed) or jpeg (good plugins only; "
                 "pictures grow to whole 8 x 8 blocks with their edge pixels)")
      ->check(vessaro::tools::OneOf({"h264", "jpeg"}))
      ->type_name("h264|jpeg");
  app.add_option("--channels", options.channels,
                 "Channels looked at: 1 to N (default 4); those that give pictures are served")
      ->check(vessaro::tools::WholeNumber(1, 4))
      ->type_name("N");
  app.add_option("--settings,--settings-dir", options.settingsDir,
                 "Folder of CardConfig.xml (default: VESSARO_SETTINGS_DIR, else the first folder "
                 "that holds the file of: ~/.config/vessaro ($XDG_CONFIG_HOME), this "
                 "program's, " VESSARO_SYSTEM_SETTINGS_DIR ")")
      ->type_name("DIR");
  app.add_option("--sdk", options.sdk, "Card SDK: sim or v4l2 (default: VESSARO_CARD_SDK)")
      ->check(vessaro::tools::OneOf({"sim", "v4l2"}))
      ->type_name("sim|v4l2");
  vessaro::tools::AddVersion(app, 2);
  vessaro::tools::PlainHelp(app);
  if (const int exitCode = vessaro::tools::ParsePlainly(app, argc, argv, std::cout, std::cerr);
      exitCode >= 0)
    return exitCode;
  if (const std::string problem = access::AccessOptionsProblem(options.access); !problem.empty()) {
    std::cerr << kTool << ": " << problem << "\n";
    return 2;
  }

  // The settings folder in force (the settings rule of every program,
  // SettingsRule.h), always named to the elements, so that they and this
  // line agree.
  const vessaro::host::SettingsChoice choice =
      vessaro::host::ChooseSettingsFolderOfThisProcess(options.settingsDir, "CardConfig.xml");
  if (!choice.found()) {
    std::cerr << kTool << ": "
              << vessaro::host::NoSettingsText(choice.places, "CardConfig.xml", "--settings DIR")
              << "\n";
    return 2;
  }
  options.settingsDir = choice.folder.string();
  std::cout << "Settings: " << (choice.folder / "CardConfig.xml").string()
            << " (list them with: vessaro-settings show " << choice.folder.string() << ")"
            << std::endl;

  // Who may watch: checked before anything starts, each problem an error.
  std::string problem;
  const std::optional<access::ListenAddress> address =
      access::ParseListenAddress(options.access.address, problem);
  if (!address) return Fail("--address " + problem);
  std::vector<std::string> warnings;
  std::optional<access::PasswordFile> passwords;
  if (!options.access.authFile.empty()) {
    passwords = access::PasswordFile::Load(options.access.authFile, warnings, problem);
    if (!passwords) return Fail(problem);
  }
  std::unique_ptr<GTlsCertificate, void (*)(gpointer)> certificate(nullptr, g_object_unref);
  if (!options.access.tlsCert.empty()) {
    certificate.reset(access::LoadServerCertificate(options.access.tlsCert, options.access.tlsKey,
                                                    warnings, problem));
    if (!certificate) return Fail(problem);
  }

  gst_init(nullptr, nullptr);
  AddPluginFolders();
  if (!HasElement("vessaro2src"))
    return Fail("the vessaro2src element is not installed; set GST_PLUGIN_PATH to the folder of "
                "libgstvessaro2.so (see docs/gstreamer.md)");
  options.encoder = rtsp::ChooseEncoder(options.encoder, problem);
  if (options.encoder.empty()) return Fail(problem);
  rtsp::RegisterEdgePadElement();

  // What the channels give, in the library's own words. The probe is made
  // first and so ends last: it stops the cards once the server is gone.
  std::vector<std::string> sources;
  for (int channel = 0; channel < options.channels; ++channel)
    sources.push_back(Source(options, channel));
  rtsp::ChannelProbe probe(sources);
  access::ClientLimit limit(options.access.maxClients);
  access::FailedAttempts failures;
  rtsp::RtspService service({*address, options.port, options.encoder,
                             {passwords ? &*passwords : nullptr, &failures, certificate.get(),
                              &limit, Log}});
  for (const std::string& message : probe.Messages()) std::cerr << kTool << ": " << message << "\n";
  for (GstElement* held : probe.Held()) service.WatchMessages(held, -1);
  int served = 0;
  for (int channel = 0; channel < options.channels; ++channel) {
    const rtsp::ChannelReport& report = probe.Channels()[static_cast<size_t>(channel)];
    if (!report.givesPictures) {
      std::cerr << kTool << ": /channel" << channel + 1 << " is not served: " << report.problem
                << "\n";
      continue;
    }
    ++served;
    if (const std::string growth = rtsp::GrowthNote(options.encoder, report.width, report.height, "--encoder");
        !growth.empty())
      std::cout << "/channel" << channel + 1 << ": " << report.width << " x " << report.height
                << " goes out as " << growth << "\n";
  }
  if (served == 0)
    return Fail("no channel gives pictures, so there is nothing to serve; the lines above say "
                "why (check the settings with: vessaro-settings show " +
                options.settingsDir + ")");

  for (int channel = 0; channel < options.channels; ++channel)
    if (probe.Channels()[static_cast<size_t>(channel)].givesPictures)
      service.Mount(channel, Source(options, channel));
  if (!service.Listen(problem)) return Fail(problem);

  for (int channel = 0; channel < options.channels; ++channel)
    if (probe.Channels()[static_cast<size_t>(channel)].givesPictures)
      std::cout << service.url() << "channel" << channel + 1 << "\n";
  for (const std::string& warning : warnings) Warn(warning);
  if (const std::string exposure =
          access::ExposureWarning(*address, passwords.has_value(), certificate != nullptr);
      !exposure.empty())
    Warn(exposure);
  std::cout << "serving with " << options.encoder << (passwords ? ", passwords" : "")
            << (certificate ? ", TLS" : "") << ", at most " << limit.Maximum()
            << " clients; Ctrl+C stops" << std::endl;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGINT, Quit, loop);
  g_unix_signal_add(SIGTERM, Quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  service.Close();
  return 0;  // the service ends, then the probe stops the cards
}
