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
#include <memory>
#include <mutex>
#include <string>

#include <gst/base/gstpushsrc.h>
#include <gst/video/video.h>

#include "ChannelState.h"
#include "ClockMapping.h"
#include "MessageRouter.h"
#include "PluginGeneration.h"
#include "SharedCapture.h"

// Initialised in RegisterVessaroSrc under the element's name; GST_CAT_DEFAULT makes the
// GST_INFO_OBJECT and GST_DEBUG_OBJECT calls below log to it.
GST_DEBUG_CATEGORY(vessaro_src_debug);
#define GST_CAT_DEFAULT vessaro_src_debug

namespace vessaro::gst {
namespace {

// Ids start at 1 because GObject reserves 0 for no property; kPropChannel is installed only for
// generations with a picture per channel.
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
  // Start copies these under the lock, so setting a property while the element runs does not
  // change the running capture.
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
  // The channel whose frames pace the pictures: waits, FrameNumberNow and health checks use it,
  // while TakePicture uses streamChannel.
  int pacingChannel = 0;
  PictureFormat format;
  int rateNumerator = 0;
  int rateDenominator = 1;
  // One frame time at the standard rate, used as each buffer's duration and as the latency; none
  // when the rate's numerator is 0.
  GstClockTime duration = GST_CLOCK_TIME_NONE;
  // True until the first buffer is made: it makes Create begin from FrameNumberNow and keeps the
  // first buffer from counting a frame-number jump as a gap.
  bool first = true;
  // The highest frame number pushed so far, passed to WaitFrame as `after`, so each wait returns
  // only a newer frame.
  int64_t lastFrame = -1;
  // The library's lost count at the last buffer; a rise marks the next buffer as a discontinuity.
  int64_t lastLost = 0;
  // The state seen at the last health check, so that the no-signal warning is posted once for each
  // entry into that state.
  int lastState = VESSARO_CHANNEL_RUNNING;
  int64_t lastStatusCheckNs = 0;
  GstClock* clock = nullptr;  ///< the clock last seen, only compared (never used)
  bool clockIsMonotonic = false;

  // Atomic because get_property reads these on the application's threads while Create writes them
  // on the streaming thread.
  std::atomic<int64_t> framesLost{0};
  std::atomic<int64_t> framesConverted{0};
};

// The GstPushSrc comes first so that GObject casts of the instance work. State sits behind a
// pointer because GObject allocates the instance without running C++ constructors, so InstanceInit
// creates it with new.
struct VessaroSrc {
  GstPushSrc parent;
  State* state;
};

struct VessaroSrcClass {
  GstPushSrcClass parent;
};

// Set in ClassInit; Query and Finalize chain up to it.
GstElementClass* gParentClass = nullptr;

// Valid from InstanceInit until Finalize deletes the state.
State& StateOf(gpointer object) { return *reinterpret_cast<VessaroSrc*>(object)->state; }

// The caps before start: any of the generation's formats, sides from 1 to 16384 and rates up to
// 1000/1. The caller owns the new caps.
GstCaps* TemplateCaps() {
  return gst_caps_from_string(
      (std::string("video/x-raw, format = (string) ") + ThisPlugin().info.formats +
       ", width = (int) [ 1, 16384 ], height = (int) [ 1, 16384 ], framerate = (fraction) [ 0/1, "
       "1000/1 ]")
          .c_str());
}

// Once started, one fixed caps: the library's format and size for the channel, the SDK's standard
// rate and square pixels.
GstCaps* FixedCaps(const State& state) {
  return gst_caps_new_simple(
      "video/x-raw", "format", G_TYPE_STRING, state.format.name(), "width",
      G_TYPE_INT, state.format.width, "height", G_TYPE_INT, state.format.height, "framerate",
      GST_TYPE_FRACTION, state.rateNumerator, state.rateDenominator, "pixel-aspect-ratio",
      GST_TYPE_FRACTION, 1, 1, nullptr);
}

// Copies the properties, routes the library's messages to this element, joins the shared capture
// and reads the channel's format and health. Any failure posts one element error and returns
// FALSE, after this element's reference to the capture has been dropped.
gboolean Start(GstBaseSrc* src) {
  State& state = StateOf(src);
  CaptureOptions options;
  {
    std::lock_guard<std::mutex> lock(state.propertiesMutex);
    options.settingsDir = state.settingsDir;
    options.sdk = state.sdk;
    state.streamChannel = state.channel;
  }
  // Routing begins before Join so that whatever the library says while the capture is opened
  // reaches this element.
  RouteMessagesTo(GST_ELEMENT(src));
  std::string problem;
  std::shared_ptr<SharedCapture> capture;
  // While the scope lives, TextAbout can give what the library said about a channel, which is
  // appended to the problems below.
  MessageScope scope(GST_ELEMENT(src));
  capture = SharedCapture::Join(options, problem);
  if (capture && !capture->Format(state.streamChannel, state.format, problem)) {
    // The library's own words about the channel, when it said any.
    const std::string said = scope.TextAbout(capture->PacingChannel(state.streamChannel));
    if (!said.empty()) problem += ": " + said;
    // Drops this element's reference; when no other element holds one, this stops the cards and
    // frees them.
    capture.reset();
  }
  VessaroChannelStatus status{};
  if (capture) {
    const int pacing = capture->PacingChannel(state.streamChannel);
    // A card that failed to open or start gives no frame: say so now, with
    // the library's own words, rather than at the first wait.
    if (capture->ChannelStatus(pacing, status) &&
        (status.state == VESSARO_CHANNEL_FAILED || status.state == VESSARO_CHANNEL_GONE)) {
      const std::string said = scope.TextAbout(pacing);
      problem = !said.empty() ? host::ChannelLabel(pacing) + " gives no pictures: " + said
                              : host::ChannelLabel(pacing, status.device) + ": " +
                                    host::ChannelStateSentence(status);
      capture.reset();
    }
  }
  // Routing ends before the error, so library messages after a failed start are not sent to this
  // element.
  if (!capture) {
    StopRoutingTo(GST_ELEMENT(src));
    GST_ELEMENT_ERROR(src, RESOURCE, SETTINGS, ("%s", problem.c_str()), (nullptr));
    return FALSE;
  }
  StandardFrameRate(capture->Sdk(), state.rateNumerator, state.rateDenominator);
  // For example, 25/1 fps gives GST_SECOND * 1 / 25 = 40 000 000 ns per frame.
  state.duration =
      state.rateNumerator > 0
          ? gst_util_uint64_scale_int(GST_SECOND, state.rateDenominator, state.rateNumerator)
          : GST_CLOCK_TIME_NONE;
  // Resets the per-run state, so a start after a stop begins with a fresh first frame, fresh
  // counters and a health check.
  state.first = true;
  state.lastFrame = -1;
  state.lastLost = 0;
  state.lastState = VESSARO_CHANNEL_RUNNING;
  state.lastStatusCheckNs = 0;
  state.clock = nullptr;
  state.framesLost = 0;
  state.framesConverted = 0;
  {
    // The capture is published last and under the lock, so a query that sees it also sees the
    // format written above.
    std::lock_guard<std::mutex> lock(state.captureMutex);
    state.pacingChannel = capture->PacingChannel(state.streamChannel);
    state.capture = std::move(capture);
  }
  GST_INFO_OBJECT(src, "channel %d: %dx%d, %d channel(s), %d/%d fps", state.streamChannel,
                  state.format.width, state.format.height, state.format.channels,
                  state.rateNumerator, state.rateDenominator);
  return TRUE;
}

// Takes the capture out under the lock but drops it outside it, so GetCaps and Query are not
// blocked while the last element stops the cards; the scope catches what the library says while
// stopping.
gboolean Stop(GstBaseSrc* src) {
  State& state = StateOf(src);
  std::shared_ptr<SharedCapture> capture;
  {
    std::lock_guard<std::mutex> lock(state.captureMutex);
    capture.swap(state.capture);
  }
  {
    MessageScope scope(GST_ELEMENT(src));
    capture.reset();  // the last element stops the cards here
  }
  StopRoutingTo(GST_ELEMENT(src));
  state.format = {};
  return TRUE;
}

// Template caps before start, fixed caps after. With a filter, the result is the intersection in
// the filter's order, and the unfiltered caps are released.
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

// Latency is unknown before start, so the query fails then; after start it is live, with minimum
// and maximum both one frame (40 ms at 25 fps, 0 when the rate is unknown). Other queries go to
// GstBaseSrc.
gboolean Query(GstBaseSrc* src, GstQuery* query) {
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
    State& state = StateOf(src);
    std::lock_guard<std::mutex> lock(state.captureMutex);
    if (!state.capture) return FALSE;
    // A frame is complete one frame time after its first line was captured,
    // and the library keeps only the newest: one frame of latency, none
    // buffered beyond it.
    const GstClockTime frame = GST_CLOCK_TIME_IS_VALID(state.duration) ? state.duration : 0;
    gst_query_set_latency(query, TRUE, frame, frame);
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(gParentClass)->query(src, query);
}

// Wakes this element's wait alone: the other elements and the cards go on.
gboolean Unlock(GstBaseSrc* src) {
  StateOf(src).cancel.Cancel();
  return TRUE;
}

// Makes the next wait block again after a flush; without it, every WaitFrame would return kWoken
// at once.
gboolean UnlockStop(GstBaseSrc* src) {
  StateOf(src).cancel.Reset();
  return TRUE;
}

// Runs at most once a second of capture time: with the last check at 0 and a frame at 1.2e9 ns, it
// checks and stores 1.2e9. A failed status lookup leaves lastState unchanged.
void CheckHealth(GstBaseSrc* src, State& state, int64_t captureTimeNs) {
  if (captureTimeNs - state.lastStatusCheckNs < 1000000000) return;
  state.lastStatusCheckNs = captureTimeNs;
  VessaroChannelStatus status{};
  if (!state.capture->ChannelStatus(state.pacingChannel, status)) return;
  // Warns only on entering no-signal; lastState is updated on every check, so leaving and entering
  // again warns again. The buffer is still pushed.
  if (status.state == VESSARO_CHANNEL_NO_SIGNAL && state.lastState != VESSARO_CHANNEL_NO_SIGNAL) {
    const std::string said =
        host::ChannelLabel(state.pacingChannel, status.device) + ": " +
        host::ChannelStateSentence(status) + " (until the signal comes back)";
    GST_ELEMENT_WARNING(src, RESOURCE, READ, ("%s", said.c_str()), (nullptr));
  }
  state.lastState = status.state;
}

// Waits on the pacing channel for a frame newer than the last, takes the stream channel's picture,
// then marks gaps, stamps times and offsets and checks health. Start has set the capture, and stop
// does not overlap create.
GstFlowReturn Create(GstPushSrc* push, GstBuffer** out) {
  GstBaseSrc* src = GST_BASE_SRC(push);
  State& state = StateOf(push);
  SharedCapture& capture = *state.capture;
  if (state.first) {
    // The first buffer is a frame captured after the element began to run.
    state.lastFrame = capture.FrameNumberNow(state.pacingChannel);
  }
  std::string problem;
  // kWoken means unlock cancelled the token, so GStreamer gets FLUSHING; kEnded is fatal and posts
  // the capture's reason.
  switch (capture.WaitFrame(state.pacingChannel, state.lastFrame, state.cancel, problem)) {
    case FrameWait::kWoken:
      return GST_FLOW_FLUSHING;
    case FrameWait::kEnded:
      GST_ELEMENT_ERROR(src, RESOURCE, READ, ("%s", problem.c_str()), (nullptr));
      return GST_FLOW_ERROR;
    case FrameWait::kFrame:
      break;
  }
  VessaroFrameInfo info{};
  GstBuffer* buffer;
  std::string said;
  {
    // The scope collects the library's own words about the pacing channel, used in the error when
    // no picture comes.
    MessageScope scope(GST_ELEMENT(src));
    buffer = capture.TakePicture(state.streamChannel, state.format, info);
    if (!buffer) said = scope.TextAbout(state.pacingChannel);
  }
  if (!buffer) {
    const std::string problem =
        host::ChannelLabel(state.streamChannel) + " gave no picture: " +
        (!said.empty() ? said
                       : "the library gave none in the size and format the element started with");
    GST_ELEMENT_ERROR(src, RESOURCE, READ, ("%s", problem.c_str()), (nullptr));
    return GST_FLOW_ERROR;
  }
  // A gap is a skip in frame numbers or a rise in lost frames. With lastFrame 10 and frame 13,
  // frames 11 to 12 are missing; lost going from 2 to 3 also marks DISCONT.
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
  // max keeps lastFrame from moving back when the library returns a lower number.
  state.lastFrame = std::max(state.lastFrame, info.frameNumber);
  state.lastLost = info.framesLost;
  state.framesLost = info.framesLost;
  state.framesConverted = info.framesConverted;

  // RunningTime maps the library's capture time to the pipeline's running time; it keeps the clock
  // it last saw and whether that clock is monotonic in the state.
  GST_BUFFER_PTS(buffer) =
      RunningTime(GST_ELEMENT(src), info.captureTimeNs, state.clock, state.clockIsMonotonic);
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = state.duration;
  // Offsets carry the library's frame number: frame 42 gives offset 42 and offset end 43.
  GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(info.frameNumber);
  GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(info.frameNumber + 1);
  CheckHealth(src, state, info.captureTimeNs);
  *out = buffer;
  return GST_FLOW_OK;
}

// Writes under propertiesMutex. Start reads the values, so a change takes effect at the next start
// (the specs are mutable in READY).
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
      const char* text = g_value_get_string(value);
      const std::string sdk = text ? text : "";
      // An unknown name is warned about and the previous value kept; an empty or null value unsets
      // it, leaving the choice to VESSARO_CARD_SDK.
      if (!sdk.empty() && sdk != "sim" && sdk != "v4l2") {
        g_warning("%s: sdk=\"%s\" is no card SDK; use sim or v4l2 (the value is ignored)",
                  GST_OBJECT_NAME(object), sdk.c_str());
        break;
      }
      state.sdk = sdk;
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
      // An unset (empty) folder or SDK is reported as NULL, the properties' default.
      g_value_set_string(value, state.settingsDir.empty() ? nullptr : state.settingsDir.c_str());
      break;
    case kPropSdk:
      g_value_set_string(value, state.sdk.empty() ? nullptr : state.sdk.c_str());
      break;
    case kPropChannel:
      g_value_set_int(value, state.channel);
      break;
    case kPropFramesLost:
      // Holds the library's counters as of the last buffer, and 0 from start until then.
      g_value_set_int64(value, state.framesLost);
      break;
    case kPropFramesConverted:
      g_value_set_int64(value, state.framesConverted);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

// Deletes the state made in InstanceInit, then chains to GstPushSrc's finalize.
void Finalize(GObject* object) {
  delete reinterpret_cast<VessaroSrc*>(object)->state;
  G_OBJECT_CLASS(gParentClass)->finalize(object);
}

// Live, so GstBaseSrc pushes only while PLAYING and the latency query matters; in time format, so
// segments and timestamps are in nanoseconds.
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

  // Readable and writable, but changeable only in NULL or READY, because Start copies the values
  // once.
  const auto mutable_ready = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                      GST_PARAM_MUTABLE_READY);
  const host::GenerationInfo& generation = ThisPlugin().info;
  // The blurb is built at run time, so it is interned to keep it alive for the process, as
  // G_PARAM_STATIC_BLURB needs.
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
                          "process, at the first capture",
                          nullptr, mutable_ready));
  // Only generations with a picture per channel get the property; elsewhere channel keeps its
  // default 0.
  if (generation.picturePerChannel) {
    g_object_class_install_property(
        object, kPropChannel,
        g_param_spec_int("channel", "Channel",
                         "Channel to capture, from 0 (the first Capture element of "
                         "CardConfig.xml, on card 1)",
                         0, host::kChannels - 1, 0, mutable_ready));
  }
  // Read-only counters, written by Create.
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
  // The pad template takes its own reference, so the caps are released right after.
  GstCaps* caps = TemplateCaps();
  gst_element_class_add_pad_template(
      element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);

  GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
  base->start = Start;
  base->stop = Stop;
  base->get_caps = GetCaps;
  base->query = Query;
  base->unlock = Unlock;
  base->unlock_stop = UnlockStop;
  GST_PUSH_SRC_CLASS(klass)->create = Create;
}

// Registers the type once, even when called from several threads; generation 2 gives the type name
// GstVessaro2Src.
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

// Runs once, as the plugin's init function. It initialises the debug category and installs the
// message router before the element can be made; rank NONE keeps automatic pipeline building from
// choosing the element.
gboolean RegisterVessaroSrc(GstPlugin* plugin) {
  const PluginGeneration& generation = ThisPlugin();
  GST_DEBUG_CATEGORY_INIT(vessaro_src_debug, generation.info.elementName, 0, generation.longName);
  InstallMessageRouter();
  return gst_element_register(plugin, generation.info.elementName, GST_RANK_NONE,
                              VessaroSrcType());
}

}  // namespace vessaro::gst
