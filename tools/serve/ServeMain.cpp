// SPDX-License-Identifier: LGPL-2.1-or-later
// Ownership and threads of the running server:
// - main: parses, loads the password file and the certificate, listens,
//   runs GLib's default main loop, on which every HTTP request, stream and
//   snapshot is handled (HttpServer) and RTSP connections are accepted,
//   then closes;
// - the RTSP server's client thread (ServeRtsp, over the RTSP library):
//   the RTSP requests, and the building of each channel's stream;
// - the capture's host thread (CaptureService): the capture object, its
//   reloads and the sampling of the figures;
// - one feed thread per channel (ChannelFeed): pictures, JPEGs and RTSP's
//   pictures while watched; GStreamer's threads encode the RTSP streams.
// The feeds and the host thread reach the main loop only through the bell.
// Stop in one order: the HTTP and RTSP sides end every client, then the
// feeds end, then the cards stop and the capture object is freed.
#include "ServeMain.h"

#include <glib-unix.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include <optional>
#include <vector>

#include "Capture.h"
#include "CaptureService.h"
#include "ClientLimit.h"
#include "FailedAttempts.h"
#include "HttpServer.h"
#include "ListenAddress.h"
#include "LogRateLimit.h"
#include "LoopBell.h"
#include "PasswordFile.h"
#include "ServeOptions.h"
#include "ServeRtsp.h"
#include "ServerCertificate.h"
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

// Every descriptor the system allows: libsoup's listener stops accepting for
// good when an accept fails, as it does once the descriptors run out, and
// RTSP's connections are not counted against --max-clients. (glibc sets it
// with prlimit64, which the service's system call filter allows.)
void AllowEveryDescriptor() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int Fail(int code, const std::string& text) {
  std::cerr << "vessaro-serve: " << text << "\n";
  return code;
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
  // Who may watch: checked before anything starts, each problem an error.
  if (const std::string problem = access::AccessOptionsProblem(options.access); !problem.empty())
    return Fail(2, problem);
  std::string problem;
  const access::ListenAddress address = *access::ParseListenAddress(options.access.address, problem);
  std::vector<std::string> warnings;
  std::optional<access::PasswordFile> passwords;
  if (!options.access.authFile.empty()) {
    passwords = access::PasswordFile::Load(options.access.authFile, warnings, problem);
    if (!passwords) return Fail(2, problem);
  }
  std::unique_ptr<GTlsCertificate, void (*)(gpointer)> certificate(nullptr, g_object_unref);
  if (!options.access.tlsCert.empty()) {
    certificate.reset(access::LoadServerCertificate(options.access.tlsCert, options.access.tlsKey,
                                                    warnings, problem));
    if (!certificate) return Fail(2, problem);
  }
  access::ClientLimit limit(options.access.maxClients);
  access::FailedAttempts failures;
  AllowEveryDescriptor();

  ServeLog log;
  std::unique_ptr<HttpServer> http;
  std::unique_ptr<ServeRtsp> rtsp;
  CaptureService* service = nullptr;
  LoopBell bell([&http, &rtsp, &service](unsigned bits) {
    for (int channel = 0; channel < kMaxChannels; ++channel) {
      if ((bits & (1u << channel)) != 0) http->FrameArrived(channel);
    }
    if ((bits & (1u << kReloadedBit)) != 0) {
      http->SettingsReloaded();
      if (rtsp) rtsp->ServeChannels(service->channelCount());
    }
  });
  CaptureService capture(
      options.jpegQuality,
      {[&bell](int channel) { bell.Ring(static_cast<unsigned>(channel)); },
       [&bell] { bell.Ring(kReloadedBit); },
       [&log](const std::string& line) { log.Channel(line); }});
  service = &capture;
  const auto clientLog = [&log](const std::string& line) { log.Client(line); };
  // RTSP unless told otherwise; without its GStreamer elements the server
  // serves HTTP alone and says what to install, unless an encoder was asked
  // for by name.
  if (!options.noRtsp) {
    const std::string encoder = ServeRtsp::ChooseEncoder(options.rtspEncoder, problem);
    if (!encoder.empty()) {
      rtsp = std::make_unique<ServeRtsp>(
          capture, ServeRtspSetup{address, options.rtspPort, encoder,
                                  passwords ? &*passwords : nullptr, &failures, certificate.get(),
                                  &limit, clientLog});
    } else if (!options.rtspEncoder.empty()) {
      return Fail(2, "--rtsp-encoder " + options.rtspEncoder + ": " + problem);
    } else {
      log.Channel("warning: serving no RTSP: " + problem + "; --no-rtsp says so without this "
                  "line");
    }
  }
  ServeRtsp* rtspSide = rtsp.get();
  http = std::make_unique<HttpServer>(
      capture,
      HttpAccess{passwords ? &*passwords : nullptr, &failures, &limit, certificate.get(),
                 options.allowOrigin,
                 [rtspSide](int channel) { return rtspSide ? rtspSide->Viewers(channel) : 0; }},
      clientLog);

  // From here on SIGINT and SIGTERM end the loop, and SIGHUP reloads, once
  // the loop runs (a signal during the start waits for it).
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const guint interrupt = g_unix_signal_add(SIGINT, Quit, loop);
  const guint terminate = g_unix_signal_add(SIGTERM, Quit, loop);
  const guint hangUp = g_unix_signal_add(SIGHUP, Reload, &capture);
  const auto endSignals = [&] {
    g_source_remove(interrupt);
    g_source_remove(terminate);
    g_source_remove(hangUp);
    g_main_loop_unref(loop);
  };

  // Listen before the cards are touched: a port in use fails at once.
  if (!http->Listen(address, options.httpPort, problem) || (rtsp && !rtsp->Listen(problem))) {
    endSignals();
    return Fail(problem.find("cannot listen") == 0 ? 1 : 2, problem);
  }
  // The cards are opened once the ports are ours.
  std::unique_ptr<Capture> opened = OpenCapture(options.generation, &choice, problem);
  if (!opened) {
    endSignals();
    return Fail(2, problem);
  }
  capture.Start(std::move(opened));
  const int channels = capture.channelCount();
  std::cout << "Channels: " << channels << " (generation " << options.generation
            << (options.generation == 1 ? ", the stitched picture" : "") << ")" << std::endl;
  if (channels == 0) {
    log.Channel(std::string("no channel is served: ") + settingsFile +
                " could not be read or uses no channel (see the library's messages); mend it "
                "and send SIGHUP");
  }
  if (rtsp) {
    rtsp->ServeChannels(channels);
    for (const ChannelReport& report : capture.Reports())
      if (const std::string growth = rtsp->GrowthNote(report.width, report.height);
          !growth.empty())
        std::cout << "RTSP /channel" << report.channel + 1 << ": " << report.width << " x "
                  << report.height << " goes out as " << growth << "\n";
    std::cout << "Serving " << rtsp->url() << "channelN, N from 1 (" << rtsp->encoder() << ")"
              << std::endl;
  }
  for (const std::string& warning : warnings) log.Channel("warning: " + warning);
  if (const std::string exposure =
          access::ExposureWarning(address, passwords.has_value(), certificate != nullptr);
      !exposure.empty())
    log.Channel("warning: " + exposure);
  std::cout << "Serving " << http->url() << " (" << (passwords ? "passwords, " : "")
            << "at most " << limit.Maximum()
            << " streams; SIGHUP reloads the settings, Ctrl+C stops)" << std::endl;

  g_main_loop_run(loop);
  endSignals();

  http->Close();
  if (rtsp) rtsp->Close();
  bell.Close();
  capture.Stop();
  http.reset();
  rtsp.reset();
  std::cout << "Stopped" << std::endl;
  return 0;
}

}  // namespace vessaro::serve
