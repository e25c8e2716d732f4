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
// Threads: the main thread sets up and runs the main loop, where the RTSP
// server accepts connections; it serves them on its client thread
// (RtspAccess.h), and the media pipelines stream on GStreamer's threads,
// whose bus messages this program prints from there.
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
#include <gst/rtsp-server/rtsp-server.h>
#include <CLI/CLI.hpp>

#include "AccessOptions.h"
#include "ChannelProbe.h"
#include "EdgePad.h"
#include "EdgePadElement.h"
#include "FailedAttempts.h"
#include "ListenAddress.h"
#include "LogRateLimit.h"
#include "PasswordFile.h"
#include "PlainOptions.h"
#include "RtspAccess.h"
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

// The encoders' input: BT.601 over the full range 0 to 255. That is JPEG's
// own (JFIF): jpegenc codes the bytes it is given as they are, and a decoder
// reads them so, where videoconvert's default I420 (16 to 235) came out
// paler. x264enc marks its stream full range from these caps; and grey
// pictures reach I420 with their levels unchanged (videoconvert copies
// GRAY8), which only a full-range stream shows as they are.
constexpr const char* kEncoderColorimetry = "1:4:0:0";

// The block an encoder needs whole: RTP's JPEG payload carries sizes in
// blocks of 8 pixels, x264 takes 4:2:0 pictures of even sizes only.
int EncoderBlock(const std::string& encoder) { return encoder == "h264" ? 2 : 8; }

// The pipeline of one channel, as gst-rtsp-server's launch text: the payloader
// must be named pay0. Pictures are first grown to whole blocks of the
// encoder's (they pass untouched when they are whole).
std::string Launch(const Options& options, int channel) {
  const std::string encode =
      std::string("videoconvert ! video/x-raw,format=I420,colorimetry=") + kEncoderColorimetry +
      (options.encoder == "h264"
           ? " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 ! rtph264pay "
             "name=pay0 pt=96 config-interval=1"
           : " ! jpegenc quality=85 ! rtpjpegpay name=pay0 pt=26");
  return "( " + Source(options, channel) + " ! " + rtsp::kEdgePadElement +
         " block=" + std::to_string(EncoderBlock(options.encoder)) +
         " ! queue max-size-buffers=2 leaky=downstream ! " + encode + " )";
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

// Errors and warnings of the cards and of each channel's stream (the
// library's messages among them), one line each: the same text within two
// seconds once (a card's trouble reaches every element), and at most a few
// lines a minute. `channel` is the stream's, from 1, or 0 for the cards.
// Thread: the streaming or card thread that posts them.
void PrintMessage(GstBus*, GstMessage* message, gpointer channel) {
  static std::mutex mutex;  // guards lastText and lastTime
  static std::string lastText;
  static gint64 lastTime = 0;
  static access::LogRateLimit limit(10);
  const std::string text = rtsp::MessageText(message);
  {
    std::lock_guard<std::mutex> lock(mutex);
    const gint64 now = g_get_monotonic_time();
    if (text == lastText && now - lastTime < 2 * G_USEC_PER_SEC) return;
    lastText = text;
    lastTime = now;
  }
  uint64_t heldBack = 0;
  if (!limit.Admit(access::LogRateLimit::Clock::now(), heldBack)) return;
  const int number = GPOINTER_TO_INT(channel);
  std::fprintf(stderr, "%s: %s%s%s%s\n", kTool,
               number > 0 ? ("/channel" + std::to_string(number) + ": ").c_str() : "",
               GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ? "error: " : "", text.c_str(),
               heldBack ? (" (and " + std::to_string(heldBack) + " more messages since)").c_str()
                        : "");
}

void WatchMessages(GstElement* pipeline, int channel) {
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_enable_sync_message_emission(bus);
  g_signal_connect(bus, "sync-message::error", G_CALLBACK(PrintMessage), GINT_TO_POINTER(channel));
  g_signal_connect(bus, "sync-message::warning", G_CALLBACK(PrintMessage),
                   GINT_TO_POINTER(channel));
  gst_object_unref(bus);
}

// A client's first DESCRIBE builds the channel's pipeline: its messages are
// printed from then on.
void MediaConstructed(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer channel) {
  GstElement* element = gst_rtsp_media_get_element(media);
  GstObject* pipeline = gst_object_get_parent(GST_OBJECT(element));
  gst_object_unref(element);
  if (!pipeline) return;
  WatchMessages(GST_ELEMENT(pipeline), GPOINTER_TO_INT(channel));
  gst_object_unref(pipeline);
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
  if (options.encoder.empty()) options.encoder = HasElement("x264enc") ? "h264" : "jpeg";
  const char* encoderElement = options.encoder == "h264" ? "x264enc" : "jpegenc";
  if (!HasElement(encoderElement))
    return Fail("--encoder " + options.encoder + " needs " + encoderElement +
                ", which is not installed (" +
                (options.encoder == "h264" ? "gstreamer1.0-plugins-ugly"
                                           : "gstreamer1.0-plugins-good") +
                "); choose the other encoder");
  rtsp::RegisterEdgePadElement();

  // What the channels give, in the library's own words.
  std::vector<std::string> sources;
  for (int channel = 0; channel < options.channels; ++channel)
    sources.push_back(Source(options, channel));
  rtsp::ChannelProbe probe(sources);
  for (const std::string& message : probe.Messages()) std::cerr << kTool << ": " << message << "\n";
  for (GstElement* held : probe.Held()) WatchMessages(held, 0);
  int served = 0;
  for (int channel = 0; channel < options.channels; ++channel) {
    const rtsp::ChannelReport& report = probe.Channels()[static_cast<size_t>(channel)];
    if (!report.givesPictures) {
      std::cerr << kTool << ": /channel" << channel + 1 << " is not served: " << report.problem
                << "\n";
      continue;
    }
    ++served;
    const int block = EncoderBlock(options.encoder);
    if (report.width % block != 0 || report.height % block != 0)
      std::cout << "/channel" << channel + 1 << ": " << report.width << " x " << report.height
                << " goes out as " << rtsp::WholeBlocks(report.width, block) << " x "
                << rtsp::WholeBlocks(report.height, block)
                << (block == 8 ? " (JPEG over RTP carries whole 8 x 8 blocks"
                               : " (H.264 takes even sizes")
                << "; the edge pixels are repeated"
                << (block == 8 ? "; --encoder h264 keeps even sizes)\n" : ")\n");
  }
  if (served == 0)
    return Fail("no channel gives pictures, so there is nothing to serve; the lines above say "
                "why (check the settings with: vessaro-settings show " +
                options.settingsDir + ")");

  access::ClientLimit limit(options.access.maxClients);
  access::FailedAttempts failures;
  GstRTSPServer* server = gst_rtsp_server_new();
  gst_rtsp_server_set_address(server, address->text.c_str());
  gst_rtsp_server_set_service(server, std::to_string(options.port).c_str());
  // The kernel's queue of connections not yet accepted: GStreamer's 5 makes
  // a burst of connects (a player's retries, a scanner) wait for SYN
  // retransmits, seconds for the good clients among them.
  gst_rtsp_server_set_backlog(server, 128);
  rtsp::SetUpRtspAccess(server, {passwords ? &*passwords : nullptr, &failures, certificate.get(),
                                 &limit});
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
  for (int channel = 0; channel < options.channels; ++channel) {
    if (!probe.Channels()[static_cast<size_t>(channel)].givesPictures) continue;
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, Launch(options, channel).c_str());
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    rtsp::AllowViewers(factory);
    g_signal_connect(factory, "media-constructed", G_CALLBACK(MediaConstructed),
                     GINT_TO_POINTER(channel + 1));
    gst_rtsp_mount_points_add_factory(mounts, ("/channel" + std::to_string(channel + 1)).c_str(),
                                      factory);
  }
  g_object_unref(mounts);
  if (gst_rtsp_server_attach(server, nullptr) == 0) {
    g_object_unref(server);
    return Fail("cannot listen on " + address->text + " port " + std::to_string(options.port) +
                " (in use, or an address this machine does not have)");
  }

  const int port = gst_rtsp_server_get_bound_port(server);
  const std::string scheme = certificate ? "rtsps" : "rtsp";
  const std::string base = access::ServerUrl(scheme, *address, port, g_get_host_name());
  for (int channel = 0; channel < options.channels; ++channel)
    if (probe.Channels()[static_cast<size_t>(channel)].givesPictures)
      std::cout << base << "channel" << channel + 1 << "\n";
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
  g_object_unref(server);
  return 0;  // the probe stops the cards last
}
