// SPDX-License-Identifier: LGPL-2.1-or-later
// The live source element of the plugin's generation (PluginGeneration.h):
// vessaro1src (the stitched picture of generation 1) or vessaro2src (one
// channel of generation 2), the same code in both plugins.
//
// Threads: properties on the application's threads; start, stop and the
// queries on GStreamer's state-change and streaming threads as GstBaseSrc
// calls them; create on the streaming thread; unlock from any thread.
#include "VessaroSrc.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gst/base/gstpushsrc.h>
#include <gst/video/video.h>

#include "ChannelState.h"
#include "ClockMapping.h"
#include "MessageRouter.h"
#include "PluginGeneration.h"
#include "SharedCapture.h"

GST_DEBUG_CATEGORY(vessaro_src_debug);
#define GST_CAT_DEFAULT vessaro_src_debug

namespace vessaro::gst {
namespace {

enum Property {
  kPropSettingsDir = 1,
  kPropSdk,
  kPropChannel,
  kPropFramesLost,
  kPropFramesConverted,
};

/// The element's own state, owned by the instance (made in init, deleted in
/// finalize).
struct State {
  std::mutex propertiesMutex;  ///< guards settingsDir, sdk, channel
  std::string settingsDir;
  std::string sdk;
  int channel = 0;

  std::mutex captureMutex;  ///< guards capture against the queries on other threads
  std::shared_ptr<SharedCapture>
      capture;  ///< shared with the plugin's other elements while started
  /// Ends the streaming thread's wait for a frame: cancelled by unlock,
  /// reset by unlock_stop.
  VessaroWaitCancel cancel;

  // Between start and stop; the streaming thread's alone (start and stop do
  // not overlap with create).
  int streamChannel = 0;
  int pacingChannel = 0;
  PictureFormat format;
  int rateNumerator = 0;
  int rateDenominator = 1;
  GstClockTime duration = GST_CLOCK_TIME_NONE;
  bool first = true;
  int64_t lastFrame = -1;
  int64_t lastLost = 0;
  int lastState = VESSARO_CHANNEL_RUNNING;
  int64_t lastStatusCheckNs = 0;
  /// The library's boxes before the wait for the last frame pushed (before
  /// the start, until then): an end of the channel is explained by those
  /// raised after it.
  uint64_t messageMark = 0;
  GstClock* clock = nullptr;  ///< the clock last seen, only compared (never used)
  bool clockIsMonotonic = false;

  std::atomic<int64_t> framesLost{0};
  std::atomic<int64_t> framesConverted{0};
};

struct VessaroSrc {
  GstPushSrc parent;
  State* state;
};

struct VessaroSrcClass {
  GstPushSrcClass parent;
};

GstElementClass* gParentClass = nullptr;

// How long an element whose channel ended waits for the library's words
// about it, which the snap thread raises right after it ends the waits.
constexpr int kSaidWaitMs = 500;

State& StateOf(gpointer object) { return *reinterpret_cast<VessaroSrc*>(object)->state; }

GstCaps* TemplateCaps() {
  return gst_caps_from_string(
      (std::string("video/x-raw, format = (string) ") + ThisPlugin().info.formats +
       ", width = (int) [ 1, 16384 ], height = (int) [ 1, 16384 ], framerate = (fraction) [ 0/1, "
       "1000/1 ]")
          .c_str());
}

GstCaps* FixedCaps(const State& state) {
  return gst_caps_new_simple(
      "video/x-raw", "format", G_TYPE_STRING, state.format.name(), "width",
      G_TYPE_INT, state.format.width, "height", G_TYPE_INT, state.format.height, "framerate",
      GST_TYPE_FRACTION, state.rateNumerator, state.rateDenominator, "pixel-aspect-ratio",
      GST_TYPE_FRACTION, 1, 1, nullptr);
}

// The element's error, which carries its reason: `problem`, then what the
// library said about it (gst-launch-1.0 and OpenCV print an error, not the
// warnings before it). The debug string lists every box of the library
// while the element started, with its caption.
void PostError(GstBaseSrc* src, GstResourceError code, const std::string& problem,
               const std::string& said, const std::vector<LibraryMessage>& messages) {
  const std::string text = said.empty() ? problem : problem + ". The library said: " + said;
  std::string debug;
  for (const LibraryMessage& message : messages)
    debug += (debug.empty() ? "the library's messages:\n" : "\n") + message.caption + ": " +
             message.text;
  gst_element_message_full(GST_ELEMENT(src), GST_MESSAGE_ERROR, GST_RESOURCE_ERROR, code,
                           g_strdup(text.c_str()), debug.empty() ? nullptr : g_strdup(debug.c_str()),
                           __FILE__, GST_FUNCTION, __LINE__);
}

// "channel=0 to 1": the channels a settings file gives.
std::string ChannelRange(int inUse) {
  return inUse == 1 ? "channel=0 alone" : "channel=0 to " + std::to_string(inUse - 1);
}

// Why `channel` is no channel of the settings (generation 2): the element
// takes channel=0 to 3, the settings give as many as they have Capture
// elements.
std::string NotInSettings(SharedCapture& capture, int channel) {
  const int inUse = capture.ChannelsInUse();
  const std::filesystem::path file = capture.SettingsFile();
  const bool possible = channel >= 0 && channel < host::kChannels;
  if (inUse == 0)
    return (possible ? host::ChannelLabel(channel) : "channel=" + std::to_string(channel)) +
           " gives no picture: the library read no channel from " + file.string();
  if (!possible)
    return "channel=" + std::to_string(channel) + " does not exist: " + file.string() + " gives " +
           ChannelRange(inUse) + " (" + std::to_string(inUse) + " Capture elements; at most " +
           std::to_string(host::kChannels) + ")";
  return host::ChannelLabel(channel) + " is not in the settings: " + file.string() + " gives " +
         ChannelRange(inUse) + "; `vessaro-settings add-channel " +
         file.parent_path().string() + "` adds a channel";
}

// Empty when `channel` gives pictures, with their format in `format`;
// otherwise why not.
std::string ChannelProblem(SharedCapture& capture, int channel, PictureFormat& format) {
  if (ThisPlugin().info.picturePerChannel) {
    VessaroChannelStatus status{};
    if (!capture.ChannelStatus(channel, status) || status.state == VESSARO_CHANNEL_UNUSED)
      return NotInSettings(capture, channel);
  }
  // A card that failed to open or start gives no frame: say so now rather
  // than at the first wait.
  const int pacing = capture.PacingChannel(channel);
  VessaroChannelStatus status{};
  if (capture.ChannelStatus(pacing, status) &&
      (status.state == VESSARO_CHANNEL_FAILED || status.state == VESSARO_CHANNEL_GONE))
    return host::ChannelLabel(pacing, status.device) + ": " + host::ChannelStateSentence(status);
  std::string problem;
  if (!capture.Format(channel, format, problem)) return problem;
  return {};
}

std::string FrameRateText(int numerator, int denominator) {
  if (numerator <= 0) return "frames only on request (frame rate 0)";
  char text[32];
  g_snprintf(text, sizeof text, "%g", static_cast<double>(numerator) / denominator);
  return std::string(text) + " frames a second";
}

// Which channel the element serves, and from which settings: a value the
// element cannot tell from its default (a property GLib or an application
// dropped) shows here. gst-launch-1.0 prints an info message's debug text.
void PostServing(GstBaseSrc* src, const State& state, const SharedCapture& capture) {
  const std::string what = ThisPlugin().info.picturePerChannel
                               ? host::ChannelLabel(state.streamChannel)
                               : std::string("the stitched picture");
  const std::string text =
      std::string(GST_OBJECT_NAME(src)) + " serves " + what + " of " +
      capture.SettingsFile().string() + ": " + std::to_string(state.format.width) + " x " +
      std::to_string(state.format.height) + " " + state.format.name() + ", " +
      FrameRateText(state.rateNumerator, state.rateDenominator) + ", " +
      (capture.Sdk() == "v4l2" ? "V4L2 capture devices (sdk=v4l2)" : "simulated cards (sdk=sim)");
  GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SETTINGS, text.c_str());
  gst_element_post_message(GST_ELEMENT(src),
                           gst_message_new_info(GST_OBJECT(src), error, text.c_str()));
  g_error_free(error);
}

// Joins the capture for the element's channel; on failure posts the one
// error that says why and returns false. Runs in the READY to PAUSED change,
// before GstBaseSrc's own start, which would add a second, empty error
// ("state change failed and some element failed to post a proper error
// message") after a start that fails.
bool Open(GstBaseSrc* src) {
  State& state = StateOf(src);
  CaptureOptions options;
  {
    std::lock_guard<std::mutex> lock(state.propertiesMutex);
    options.settingsDir = state.settingsDir;
    options.sdk = state.sdk;
    state.streamChannel = state.channel;
  }
  RouteMessagesTo(GST_ELEMENT(src));
  state.messageMark = LibraryMessageMark();
  const bool everyChannel = !ThisPlugin().info.picturePerChannel;
  std::string problem;
  std::shared_ptr<SharedCapture> capture;
  {
    MessageScope scope(GST_ELEMENT(src));
    capture = SharedCapture::Join(options, problem);
    if (capture) problem = ChannelProblem(*capture, state.streamChannel, state.format);
    if (!problem.empty()) {
      const int about = capture ? capture->PacingChannel(state.streamChannel) : -1;
      const std::string said = LibrarySaid(scope.Messages(), about, everyChannel);
      capture.reset();
      StopRoutingTo(GST_ELEMENT(src));
      PostError(src, GST_RESOURCE_ERROR_SETTINGS, problem, said, scope.Messages());
      return false;
    }
  }
  StandardFrameRate(capture->Sdk(), state.rateNumerator, state.rateDenominator);
  state.duration =
      state.rateNumerator > 0
          ? gst_util_uint64_scale_int(GST_SECOND, state.rateDenominator, state.rateNumerator)
          : GST_CLOCK_TIME_NONE;
  state.first = true;
  state.lastFrame = -1;
  state.lastLost = 0;
  state.lastState = VESSARO_CHANNEL_RUNNING;
  state.lastStatusCheckNs = 0;
  state.clock = nullptr;
  state.framesLost = 0;
  state.framesConverted = 0;
  PostServing(src, state, *capture);
  if (capture->Sdk() == "sim" && state.rateNumerator == 0) {
    GST_ELEMENT_WARNING(src, RESOURCE, SETTINGS,
                        ("the simulated cards make no frames by themselves: their frame rate is "
                         "0 (CGSIM_FPS=0), so a frame comes only when a program asks the "
                         "simulator for one (CGSimDeliverFrames); set CGSIM_FPS above 0 (25 by "
                         "default)"),
                        (nullptr));
  }
  {
    std::lock_guard<std::mutex> lock(state.captureMutex);
    state.pacingChannel = capture->PacingChannel(state.streamChannel);
    state.capture = std::move(capture);
  }
  return true;
}

// Lets go of the capture (the last element stops the cards); nothing when
// the element holds none.
void Close(GstBaseSrc* src) {
  State& state = StateOf(src);
  std::shared_ptr<SharedCapture> capture;
  {
    std::lock_guard<std::mutex> lock(state.captureMutex);
    capture.swap(state.capture);
  }
  if (!capture) return;
  {
    MessageScope scope(GST_ELEMENT(src));
    capture.reset();  // the last element stops the cards here
  }
  StopRoutingTo(GST_ELEMENT(src));
  state.format = {};
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
  GstBaseSrc* src = GST_BASE_SRC(element);
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED && !Open(src))
    return GST_STATE_CHANGE_FAILURE;
  const GstStateChangeReturn result = gParentClass->change_state(element, transition);
  if (result == GST_STATE_CHANGE_FAILURE && transition == GST_STATE_CHANGE_READY_TO_PAUSED)
    Close(src);
  return result;
}

// The capture was joined in the state change before GstBaseSrc starts.
gboolean Start(GstBaseSrc* src) {
  State& state = StateOf(src);
  std::lock_guard<std::mutex> lock(state.captureMutex);
  return state.capture != nullptr;
}

gboolean Stop(GstBaseSrc* src) {
  Close(src);
  return TRUE;
}

GstCaps* GetCaps(GstBaseSrc* src, GstCaps* filter) {
  State& state = StateOf(src);
  GstCaps* caps;
  {
    std::lock_guard<std::mutex> lock(state.captureMutex);
    caps = state.capture ? FixedCaps(state) : TemplateCaps();
  }
  if (filter) {
    GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = both;
  }
  return caps;
}

gboolean Query(GstBaseSrc* src, GstQuery* query) {
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
    State& state = StateOf(src);
    std::lock_guard<std::mutex> lock(state.captureMutex);
    if (!state.capture) return FALSE;
    // A frame is complete one frame time after its first line was captured:
    // one frame of latency at least. The element holds two frames at most
    // while downstream keeps it from taking the next: the one it pushes and
    // the newest in the library, which the next frame replaces. Frames on
    // request come whenever they are asked for: no bound.
    if (!GST_CLOCK_TIME_IS_VALID(state.duration)) {
      gst_query_set_latency(query, TRUE, 0, GST_CLOCK_TIME_NONE);
    } else {
      gst_query_set_latency(query, TRUE, state.duration, 2 * state.duration);
    }
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(gParentClass)->query(src, query);
}

// Wakes this element's wait alone: the other elements and the cards go on.
gboolean Unlock(GstBaseSrc* src) {
  StateOf(src).cancel.Cancel();
  return TRUE;
}

gboolean UnlockStop(GstBaseSrc* src) {
  StateOf(src).cancel.Reset();
  return TRUE;
}

void CheckHealth(GstBaseSrc* src, State& state, int64_t captureTimeNs) {
  if (captureTimeNs - state.lastStatusCheckNs < 1000000000) return;
  state.lastStatusCheckNs = captureTimeNs;
  VessaroChannelStatus status{};
  if (!state.capture->ChannelStatus(state.pacingChannel, status)) return;
  if (status.state == VESSARO_CHANNEL_NO_SIGNAL && state.lastState != VESSARO_CHANNEL_NO_SIGNAL) {
    const std::string said =
        host::ChannelLabel(state.pacingChannel, status.device) + ": " +
        host::ChannelStateSentence(status) + " (until the signal comes back)";
    GST_ELEMENT_WARNING(src, RESOURCE, READ, ("%s", said.c_str()), (nullptr));
  }
  state.lastState = status.state;
}

GstFlowReturn Create(GstPushSrc* push, GstBuffer** out) {
  GstBaseSrc* src = GST_BASE_SRC(push);
  State& state = StateOf(push);
  SharedCapture& capture = *state.capture;
  if (state.first) {
    // The first buffer is a frame captured after the element began to run.
    state.lastFrame = capture.FrameNumberNow(state.pacingChannel);
  }
  const uint64_t mark = LibraryMessageMark();
  std::string problem;
  switch (capture.WaitFrame(state.pacingChannel, state.lastFrame, state.cancel, problem)) {
    case FrameWait::kWoken:
      return GST_FLOW_FLUSHING;
    case FrameWait::kEnded: {
      const bool everyChannel = !ThisPlugin().info.picturePerChannel;
      const std::vector<LibraryMessage> messages =
          LibraryMessagesSince(state.messageMark, state.pacingChannel, everyChannel, kSaidWaitMs);
      PostError(src, GST_RESOURCE_ERROR_READ, problem,
                LibrarySaid(messages, state.pacingChannel, everyChannel), messages);
      return GST_FLOW_ERROR;
    }
    case FrameWait::kFrame:
      state.messageMark = mark;
      break;
  }
  VessaroFrameInfo info{};
  GstBuffer* buffer;
  {
    MessageScope scope(GST_ELEMENT(src));
    buffer = capture.TakePicture(state.streamChannel, state.format, info);
    if (!buffer) {
      const std::string said = LibrarySaid(scope.Messages(), state.pacingChannel,
                                           !ThisPlugin().info.picturePerChannel);
      PostError(src, GST_RESOURCE_ERROR_READ,
                host::ChannelLabel(state.streamChannel) + " gave no picture" +
                    (said.empty() ? ": the library gave none in the size and format the "
                                    "element started with"
                                  : ""),
                said, scope.Messages());
      return GST_FLOW_ERROR;
    }
  }
  const bool gap =
      (!state.first && info.frameNumber > state.lastFrame + 1) || info.framesLost > state.lastLost;
  if (gap) {
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    GST_DEBUG_OBJECT(src,
                     "frames %" G_GINT64_FORMAT " to %" G_GINT64_FORMAT
                     " missing (%" G_GINT64_FORMAT " lost)",
                     state.lastFrame + 1, info.frameNumber - 1, info.framesLost);
  }
  state.first = false;
  state.lastFrame = std::max(state.lastFrame, info.frameNumber);
  state.lastLost = info.framesLost;
  state.framesLost = info.framesLost;
  state.framesConverted = info.framesConverted;

  GST_BUFFER_PTS(buffer) =
      RunningTime(GST_ELEMENT(src), info.captureTimeNs, state.clock, state.clockIsMonotonic);
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = state.duration;
  GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(info.frameNumber);
  GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(info.frameNumber + 1);
  CheckHealth(src, state, info.captureTimeNs);
  *out = buffer;
  return GST_FLOW_OK;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  State& state = StateOf(object);
  std::lock_guard<std::mutex> lock(state.propertiesMutex);
  switch (id) {
    case kPropSettingsDir: {
      const char* text = g_value_get_string(value);
      state.settingsDir = text ? text : "";
      break;
    }
    case kPropSdk: {
      // Checked when the element starts, which refuses a name it cannot use.
      const char* text = g_value_get_string(value);
      state.sdk = text ? text : "";
      break;
    }
    case kPropChannel:
      state.channel = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  State& state = StateOf(object);
  std::lock_guard<std::mutex> lock(state.propertiesMutex);
  switch (id) {
    case kPropSettingsDir:
      g_value_set_string(value, state.settingsDir.empty() ? nullptr : state.settingsDir.c_str());
      break;
    case kPropSdk:
      g_value_set_string(value, state.sdk.empty() ? nullptr : state.sdk.c_str());
      break;
    case kPropChannel:
      g_value_set_int(value, state.channel);
      break;
    case kPropFramesLost:
      g_value_set_int64(value, state.framesLost);
      break;
    case kPropFramesConverted:
      g_value_set_int64(value, state.framesConverted);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void Finalize(GObject* object) {
  delete reinterpret_cast<VessaroSrc*>(object)->state;
  G_OBJECT_CLASS(gParentClass)->finalize(object);
}

void InstanceInit(GTypeInstance* instance, gpointer) {
  auto* self = reinterpret_cast<VessaroSrc*>(instance);
  self->state = new State;
  gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

void ClassInit(gpointer klass, gpointer) {
  gParentClass = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;

  const auto mutable_ready = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                      GST_PARAM_MUTABLE_READY);
  const host::GenerationInfo& generation = ThisPlugin().info;
  g_object_class_install_property(
      object, kPropSettingsDir,
      g_param_spec_string(
          "settings-dir", "Settings folder",
          g_intern_string(
              (std::string("Folder of ") + generation.settingsFileName +
               ". Unset: the folder in VESSARO_SETTINGS_DIR, else the first of ~/.config/vessaro "
               "($XDG_CONFIG_HOME), the program's folder and " VESSARO_SYSTEM_SETTINGS_DIR
               " that holds the file. Every " +
               generation.elementName +
               " of a process shares one capture and so one folder")
                  .c_str()),
          nullptr,
          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_NAME |
                                   G_PARAM_STATIC_NICK | G_PARAM_STATIC_BLURB |
                                   GST_PARAM_MUTABLE_READY)));
  g_object_class_install_property(
      object, kPropSdk,
      g_param_spec_string("sdk", "Card SDK",
                          "Card SDK: \"sim\" (simulated cards) or \"v4l2\" (Video4Linux2 "
                          "capture devices). Unset: VESSARO_CARD_SDK, else sim. Chosen once per "
                          "process, at the first capture; any other name fails the start",
                          nullptr, mutable_ready));
  if (generation.picturePerChannel) {
    g_object_class_install_property(
        object, kPropChannel,
        // Any number is taken and checked at start against the settings: a
        // range would let GLib drop a wrong value for the default unseen.
        g_param_spec_int("channel", "Channel",
                         "Channel to capture, from 0 (the first Capture element of "
                         "CardConfig.xml, on card 1) to 3; a channel the settings do not give "
                         "fails the start, naming those they give",
                         G_MININT, G_MAXINT, 0, mutable_ready));
  }
  const auto readable = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object, kPropFramesLost,
      g_param_spec_int64("frames-lost", "Frames lost",
                         "Frames the card numbered but the library never got or could not "
                         "convert, since the cards started (as of the last buffer)",
                         0, G_MAXINT64, 0, readable));
  g_object_class_install_property(
      object, kPropFramesConverted,
      g_param_spec_int64("frames-converted", "Frames converted",
                         "Frames the library converted since the cards started (as of the last "
                         "buffer); the element pushes the newest of them",
                         0, G_MAXINT64, 0, readable));

  GstElementClass* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(element, ThisPlugin().longName, "Source/Video",
                                        ThisPlugin().description, "Vessaro");
  GstCaps* caps = TemplateCaps();
  gst_element_class_add_pad_template(
      element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);

  GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
  element->change_state = ChangeState;
  base->start = Start;
  base->stop = Stop;
  base->get_caps = GetCaps;
  base->query = Query;
  base->unlock = Unlock;
  base->unlock_stop = UnlockStop;
  GST_PUSH_SRC_CLASS(klass)->create = Create;
}

GType VessaroSrcType() {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    // GstVessaro1Src, GstVessaro2Src
    const std::string name = "GstVessaro" + std::to_string(ThisPlugin().info.number) + "Src";
    const GType registered = g_type_register_static_simple(
        GST_TYPE_PUSH_SRC, g_intern_string(name.c_str()), sizeof(VessaroSrcClass), ClassInit,
        sizeof(VessaroSrc), InstanceInit, static_cast<GTypeFlags>(0));
    g_once_init_leave(&type, registered);
  }
  return type;
}

}  // namespace

gboolean RegisterVessaroSrc(GstPlugin* plugin) {
  const PluginGeneration& generation = ThisPlugin();
  GST_DEBUG_CATEGORY_INIT(vessaro_src_debug, generation.info.elementName, 0, generation.longName);
  InstallMessageRouter();
  return gst_element_register(plugin, generation.info.elementName, GST_RANK_NONE,
                              VessaroSrcType());
}

}  // namespace vessaro::gst
