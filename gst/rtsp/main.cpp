// SPDX-License-Identifier: LGPL-2.1-or-later
// vessaro-rtsp: serves every generation-2 channel as an RTSP stream,
// rtsp://ADDRESS:PORT/channelN (N from 1, as the other tools number
// channels for the user), each from a vessaro2src element (channel N - 1) on
// GStreamer's RTSP server.
// Every client of a channel shares one pipeline; all pipelines share the
// process's one capture object.
#include <signal.h>

#include <iostream>
#include <optional>
#include <string>

#include <glib-unix.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <CLI/CLI.hpp>

#include "PlainOptions.h"
#include "SettingsRule.h"

namespace {

// The command-line values. After parsing, main fills in encoder and settingsDir when they were
// left empty, so by the time the pipelines are built the encoder is always "h264" or "jpeg".
struct Options {
  std::string address = "0.0.0.0";
  int port = 8554;
  std::string encoder;  // empty: h264 where x264enc is installed, else jpeg
  int channels = 4;
  std::string settingsDir;
  std::string sdk;
};

// gst_element_factory_find hands back a reference, which is dropped at once, so this only tells
// whether the element is registered. It must run after gst_init and AddPluginFolders so that
// scanned plugins count.
bool HasElement(const char* name) {
  GstElementFactory* factory = gst_element_factory_find(name);
  if (!factory) return false;
  gst_object_unref(factory);
  return true;
}

// The pipeline of one channel, as gst-rtsp-server's launch text: the payloader
// must be named pay0.
std::string Launch(const Options& options, int channel) {
  // channel counts from 0 here, as the element's property does; only the mount path adds 1.
  std::string source = "vessaro2src channel=" + std::to_string(channel);
  if (!options.settingsDir.empty()) {
    // g_strescape escapes backslashes and double quotes, so a folder with spaces or quotes stays
    // one property value inside the quotes of the launch text.
    gchar* quoted = g_strescape(options.settingsDir.c_str(), nullptr);
    source += " settings-dir=\"" + std::string(quoted) + "\"";
    g_free(quoted);
  }
  // The --sdk check allows only sim or v4l2, so the value needs no quoting.
  if (!options.sdk.empty()) source += " sdk=" + options.sdk;
  // Both branches convert to I420, since the element gives GRAY8 or BGR. key-int-max=25 and
  // config-interval=1 let a client that joins a shared pipeline mid-stream start decoding soon.
  // Payload type 26 is the static RTP type of JPEG; 96 is a dynamic type.
  const std::string encode =
      options.encoder == "h264"
          ? "videoconvert ! video/x-raw,format=I420 ! x264enc tune=zerolatency "
            "speed-preset=ultrafast key-int-max=25 ! rtph264pay name=pay0 pt=96 config-interval=1"
          : "videoconvert ! video/x-raw,format=I420 ! jpegenc quality=85 ! rtpjpegpay name=pay0 "
            "pt=26";
  // The parentheses make gst-rtsp-server parse the text as one bin. The queue keeps at most two
  // buffers and drops the oldest, so a slow encoder makes the stream skip frames instead of
  // falling behind.
  return "( " + source + " ! queue max-size-buffers=2 leaky=downstream ! " + encode + " )";
}

// Without --settings-dir: VESSARO_SETTINGS_DIR or this program's folder, which
// the element finds itself, else the user's or the system's folder that holds
// CardConfig.xml (a packaged install keeps it in /etc/vessaro). Empty when the
// element's own rule applies.
std::string DefaultSettingsFolder() {
  // An empty first argument means no explicit folder, so the rule searches its other places for
  // CardConfig.xml.
  const vessaro::host::SettingsChoice choice =
      vessaro::host::ChooseSettingsFolderOfThisProcess("", "CardConfig.xml");
  // An empty result writes no settings-dir property, and the element applies the same places by
  // itself.
  return choice.libraryFindsIt() ? std::string() : choice.folder.string();
}

// The plugins of the build, or of the prefix this program is installed in,
// are found without GST_PLUGIN_PATH.
void AddPluginFolders() {
  // /proc/self/exe exists on Linux; when it cannot be read, no folder is added and GST_PLUGIN_PATH
  // is the only way to find the plugin.
  gchar* program = g_file_read_link("/proc/self/exe", nullptr);
  if (!program) return;
  gchar* folder = g_path_get_dirname(program);
  // Run from the build folder, this takes the plugin build folder; installed, it takes the plugin
  // folder relative to the folder of the program.
  const std::string plugins = std::string(folder) == VESSARO_RTSP_BUILD_DIR
                                  ? std::string(VESSARO_GST_PLUGIN_BUILD_DIR)
                                  : std::string(folder) + "/" + VESSARO_BIN_TO_PLUGINS;
  // A folder that does not exist is skipped; HasElement then reports the missing element.
  if (g_file_test(plugins.c_str(), G_FILE_TEST_IS_DIR))
    gst_registry_scan_path(gst_registry_get(), plugins.c_str());
  g_free(folder);
  g_free(program);
}

// Runs as a main-loop source, not inside the signal handler, so it may call into GLib. Returning
// G_SOURCE_REMOVE removes the source after its first call.
gboolean Quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{
      "Serves each channel of the generation-2 cards (CardConfig.xml) as an RTSP stream at "
      "rtsp://ADDRESS:PORT/channelN, N from 1.",
      "vessaro-rtsp"};
  app.add_option("--address", options.address, "Address to listen on (default: all interfaces)")
      ->type_name("ADDRESS");
  app.add_option("--port", options.port,
                 "TCP port of the RTSP server (default 8554); 0 picks a free one")
      ->check(vessaro::tools::WholeNumber(0, 65535))
      ->type_name("PORT");
  app.add_option("--encoder", options.encoder,
                 "h264 (x264enc, the default where installed) or jpeg (good plugins only)")
      ->check(vessaro::tools::OneOf({"h264", "jpeg"}))
      ->type_name("h264|jpeg");
  app.add_option("--channels", options.channels, "Channels served: 1 to N (default 4)")
      ->check(vessaro::tools::WholeNumber(1, 4))
      ->type_name("N");
  app.add_option("--settings-dir", options.settingsDir,
                 "Folder of CardConfig.xml (default: VESSARO_SETTINGS_DIR, else the first folder "
                 "that holds the file of: this program's, ~/.config/vessaro "
                 "($XDG_CONFIG_HOME), " VESSARO_SYSTEM_SETTINGS_DIR ")")
      ->type_name("DIR");
  app.add_option("--sdk", options.sdk, "Card SDK: sim or v4l2 (default: VESSARO_CARD_SDK)")
      ->check(vessaro::tools::OneOf({"sim", "v4l2"}))
      ->type_name("sim|v4l2");
  vessaro::tools::AddVersion(app, 2);
  vessaro::tools::PlainHelp(app);
  // A code of 0 or above ends the program with that code; a negative one goes on to serve.
  if (const int exitCode = vessaro::tools::ParsePlainly(app, argc, argv, std::cout, std::cerr);
      exitCode >= 0)
    return exitCode;
  // Chosen once, before any pipeline, so every channel's launch text names the same folder.
  if (options.settingsDir.empty()) options.settingsDir = DefaultSettingsFolder();

  // Null arguments: CLI11 has already read argv, so GStreamer parses no options of its own.
  gst_init(nullptr, nullptr);
  AddPluginFolders();
  if (!HasElement("vessaro2src")) {
    std::cerr << "vessaro-rtsp: the vessaro2src element is not installed; set GST_PLUGIN_PATH to "
                 "the folder of libgstvessaro2.so (see docs/gstreamer.md)\n";
    return 1;
  }
  // The default is picked only after the plugin folders were scanned, so an x264enc found there
  // counts.
  if (options.encoder.empty()) options.encoder = HasElement("x264enc") ? "h264" : "jpeg";
  const char* encoderElement = options.encoder == "h264" ? "x264enc" : "jpegenc";
  if (!HasElement(encoderElement)) {
    std::cerr << "vessaro-rtsp: --encoder " << options.encoder << " needs " << encoderElement
              << ", which is not installed ("
              << (options.encoder == "h264" ? "gstreamer1.0-plugins-ugly"
                                            : "gstreamer1.0-plugins-good")
              << "); choose the other encoder\n";
    return 1;
  }

  GstRTSPServer* server = gst_rtsp_server_new();
  gst_rtsp_server_set_address(server, options.address.c_str());
  // Port 0 lets the system choose one, which is read back after attach.
  gst_rtsp_server_set_service(server, std::to_string(options.port).c_str());
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
  for (int channel = 0; channel < options.channels; ++channel) {
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, Launch(options, channel).c_str());
    // Shared media: every client of a channel uses one pipeline, so only one vessaro2src runs per
    // channel.
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    // The mount points take over the factory's reference, so it is not released here.
    gst_rtsp_mount_points_add_factory(mounts, ("/channel" + std::to_string(channel + 1)).c_str(),
                                      factory);
  }
  // Drops the reference from get_mount_points; the server keeps its own.
  g_object_unref(mounts);
  // attach binds the socket and returns source id 0 when it cannot.
  if (gst_rtsp_server_attach(server, nullptr) == 0) {
    std::cerr << "vessaro-rtsp: cannot listen on " << options.address << " port " << options.port
              << " (in use, or an address this machine does not have)\n";
    return 1;
  }
  // The bound port matters when --port 0 let the system choose.
  const int port = gst_rtsp_server_get_bound_port(server);
  const std::string host = options.address == "0.0.0.0" ? "ADDRESS" : options.address;
  for (int channel = 0; channel < options.channels; ++channel)
    std::cout << "rtsp://" << host << ":" << port << "/channel" << channel + 1 << "\n";
  std::cout << "serving with " << options.encoder << "; Ctrl+C stops" << std::endl;

  // The default context, to which attach added the server's source.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // SIGINT and SIGTERM both end the run, so the loop and server are released below.
  g_unix_signal_add(SIGINT, Quit, loop);
  g_unix_signal_add(SIGTERM, Quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_object_unref(server);
  return 0;
}
