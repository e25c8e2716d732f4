// SPDX-License-Identifier: LGPL-2.1-or-later
// Ownership and threads of the running server:
// - main: parses, listens, runs GLib's default main loop, on which every
//   request, stream and snapshot is handled (HttpServer), then closes;
// - the capture's host thread (CaptureService): the capture object, its
//   reloads and the sampling of the figures;
// - one feed thread per channel (ChannelFeed): pictures and JPEGs while
//   watched.
// The feeds and the host thread reach the main loop only through the bell.
// Stop in one order: the HTTP side ends every client, then the feeds end,
// then the cards stop and the capture object is freed.
#include "ServeMain.h"

#include <glib-unix.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "Capture.h"
#include "CaptureService.h"
#include "HttpServer.h"
#include "ListenAddress.h"
#include "LogRateLimit.h"
#include "LoopBell.h"
#include "ServeOptions.h"
#include "SettingsRule.h"

namespace vessaro::serve {
namespace {

/// The bell's bits: one per channel for its frames, and one for a reload.
constexpr unsigned kReloadedBit = kMaxChannels;

/// One line to standard error per event, which the journal keeps. Clients
/// and channels are limited apart, so that a storm of connects never hides
/// a camera that changes state. Thread: any.
class ServeLog {
 public:
  void Client(const std::string& line) { Write(clients_, line); }
  void Channel(const std::string& line) { Write(channels_, line); }

 private:
  void Write(access::LogRateLimit& limiter, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t leftOut = 0;
    if (!limiter.Admit(access::LogRateLimit::Clock::now(), leftOut)) return;
    std::string text = "vessaro-serve: " + line;
    if (leftOut > 0)
      text += " (" + std::to_string(leftOut) + " more such lines were left out before this)";
    text += "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }

  std::mutex mutex_;  ///< keeps lines whole
  access::LogRateLimit clients_{20, std::chrono::seconds(10)};
  access::LogRateLimit channels_{20, std::chrono::seconds(10)};
};

gboolean Quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_CONTINUE;
}

gboolean Reload(gpointer service) {
  static_cast<CaptureService*>(service)->RequestReload();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int RunServe(int argc, char** argv) {
  ServeOptions options;
  if (const int exitCode = ParseServeOptions(argc, argv, options, std::cout, std::cerr);
      exitCode >= 0)
    return exitCode;
  if (!options.sdk.empty()) setenv("VESSARO_CARD_SDK", options.sdk.c_str(), 1);

  const char* settingsFile = options.generation == 1 ? "CardSetting.ini" : "CardConfig.xml";
  const host::SettingsChoice choice =
      host::ChooseSettingsFolderOfThisProcess(options.settingsFolder, settingsFile);
  if (!choice.found()) {
    std::cerr << "vessaro-serve: "
              << host::NoSettingsText(choice.places, settingsFile, "--settings DIR") << "\n";
    return 2;
  }
  std::cout << "Settings: " << (choice.folder / settingsFile).string()
            << " (list them with: vessaro-settings show " << choice.folder.string() << ")"
            << std::endl;
  if (!choice.libraryFindsIt() && !SetSettingsFolder(options.generation, choice.folder.string())) {
    std::cerr << "vessaro-serve: " << choice.folder.string()
              << ": the library refused the folder (see its message above)\n";
    return 2;
  }

  ServeLog log;
  std::unique_ptr<HttpServer> http;
  LoopBell bell([&http](unsigned bits) {
    for (int channel = 0; channel < kMaxChannels; ++channel) {
      if ((bits & (1u << channel)) != 0) http->FrameArrived(channel);
    }
    if ((bits & (1u << kReloadedBit)) != 0) http->SettingsReloaded();
  });
  CaptureService capture(
      options.generation, options.jpegQuality,
      {[&bell](int channel) { bell.Ring(static_cast<unsigned>(channel)); },
       [&bell] { bell.Ring(kReloadedBit); },
       [&log](const std::string& line) { log.Channel(line); }});
  http = std::make_unique<HttpServer>(capture,
                                      [&log](const std::string& line) { log.Client(line); });

  // From here on SIGINT and SIGTERM end the loop, and SIGHUP reloads, once
  // the loop runs (a signal during the start waits for it).
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const guint interrupt = g_unix_signal_add(SIGINT, Quit, loop);
  const guint terminate = g_unix_signal_add(SIGTERM, Quit, loop);
  const guint hangUp = g_unix_signal_add(SIGHUP, Reload, &capture);

  // Listen before the cards are touched: a port in use fails at once.
  std::string problem;
  const access::ListenAddress address = *access::ParseListenAddress(options.address, problem);
  if (!http->Listen(address, options.httpPort, problem)) {
    std::cerr << "vessaro-serve: " << problem << "\n";
    g_source_remove(interrupt);
    g_source_remove(terminate);
    g_source_remove(hangUp);
    g_main_loop_unref(loop);
    return 1;
  }
  capture.Start();
  const int channels = capture.channelCount();
  std::cout << "Channels: " << channels << " (generation " << options.generation
            << (options.generation == 1 ? ", the stitched picture" : "") << ")" << std::endl;
  if (channels == 0) {
    log.Channel(std::string("no channel is served: ") + settingsFile +
                " could not be read or uses no channel (see the library's messages); mend it "
                "and send SIGHUP");
  }
  // Not the access library's ExposureWarning yet: it advises --auth-file,
  // which this server does not take until passwords come to it.
  if (!address.loopback) {
    log.Channel("listening on " +
                (address.any ? std::string("every network interface") : address.text) +
                " without a password: anyone who reaches this machine can watch every "
                "camera. Listen on 127.0.0.1 and reach it through an SSH tunnel from "
                "elsewhere (ssh -L 8080:127.0.0.1:8080 THIS-MACHINE)");
  }
  std::cout << "Serving " << http->url() << " (SIGHUP reloads the settings, Ctrl+C stops)"
            << std::endl;

  g_main_loop_run(loop);
  g_source_remove(interrupt);
  g_source_remove(terminate);
  g_source_remove(hangUp);
  g_main_loop_unref(loop);

  http->Close();
  bell.Close();
  capture.Stop();
  http.reset();
  std::cout << "Stopped" << std::endl;
  return 0;
}

}  // namespace vessaro::serve
