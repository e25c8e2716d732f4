// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SharedCapture.h"

#include <stdlib.h>

#include <condition_variable>

namespace vessaro::gst {
namespace {

// The cards belong to one generation at a time in a process: the two
// plugins are separate libraries, so the claim lives where both reach it,
// on GStreamer's default registry, taken and given back by compare and swap.
constexpr const char* kGenerationClaim = "vessaro-generation-holding-the-cards";

bool ClaimCards() {
  return g_object_replace_data(G_OBJECT(gst_registry_get()), kGenerationClaim, nullptr,
                               GINT_TO_POINTER(VESSARO_GENERATION), nullptr, nullptr);
}

void ReleaseCards() {
  g_object_replace_data(G_OBJECT(gst_registry_get()), kGenerationClaim,
                        GINT_TO_POINTER(VESSARO_GENERATION), nullptr, nullptr, nullptr);
}

int CardsClaimedBy() {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(gst_registry_get()), kGenerationClaim));
}

// The generation library reads VESSARO_CARD_SDK once, at its first capture
// object: "v4l2" chooses V4L2, anything else the simulator.
std::string SdkAsked(const std::string& property) {
  const char* value = property.empty() ? getenv("VESSARO_CARD_SDK") : property.c_str();
  return value && std::string(value) == "v4l2" ? "v4l2" : "sim";
}

std::mutex gJoinMutex;                 // guards the three below
std::weak_ptr<SharedCapture> gShared;  // the plugin's capture while an element uses it
std::string gSettingsDir;              // the folder it was made with
std::string gSdkInForce;               // empty until the library chose its SDK

// The last element may let go of the capture on another thread than the one
// joining next (a reference taken by unlock): a new capture waits until the
// old one has stopped its cards and freed its object.
std::mutex gLiveMutex;  // guards gLive
std::condition_variable gLiveChanged;
int gLive = 0;  // SharedCapture objects not yet destroyed

// A channel that gives no frame for this long is asked for its health. The
// library ends the waits itself when a card fails or goes away; this catches
// whatever ends a channel without a word to its waiters.
constexpr int kHealthCheckMs = 1000;

}  // namespace

std::shared_ptr<SharedCapture> SharedCapture::Join(const CaptureOptions& options,
                                                   std::string& problem) {
  std::lock_guard<std::mutex> lock(gJoinMutex);
  const std::string sdk = SdkAsked(options.sdk);
  if (auto shared = gShared.lock()) {
    if (options.settingsDir != gSettingsDir) {
      problem = "settings-dir \"" + options.settingsDir +
                "\" differs from the folder the capture of this process was started with (\"" +
                gSettingsDir +
                "\"); every element of a generation shares one capture, give them "
                "the same settings-dir";
      return nullptr;
    }
    if (sdk != shared->Sdk()) {
      problem = "sdk=" + sdk + " differs from the card SDK in use (" + shared->Sdk() +
                "); every element of a generation shares one capture";
      return nullptr;
    }
    return shared;
  }
  {
    std::unique_lock<std::mutex> live(gLiveMutex);
    gLiveChanged.wait(live, [] { return gLive == 0; });
  }
  if (!gSdkInForce.empty() && sdk != gSdkInForce) {
    problem = "sdk=" + sdk + " cannot be chosen: this process already captured with the " +
              gSdkInForce + " card SDK, which is chosen once per process";
    return nullptr;
  }
  if (!ClaimCards()) {
    problem = "the cards are in use by the other Vessaro generation's element (vessaro" +
              std::to_string(CardsClaimedBy()) +
              "src) in this process; one process captures with one generation at a time, so "
              "use vessaro1src or vessaro2src, not both";
    return nullptr;
  }
  // An empty folder goes back to VESSARO_SETTINGS_DIR or the program's
  // folder; that cannot fail in a way the capture object would not report.
  if (options.settingsDir.empty()) {
    SetSettingsFolder(nullptr);
  } else if (!SetSettingsFolder(options.settingsDir.c_str())) {
    ReleaseCards();
    problem = "settings-dir \"" + options.settingsDir +
              "\" is not an existing folder (or another capture object of the library lives in "
              "this process)";
    return nullptr;
  }
  if (!options.sdk.empty()) setenv("VESSARO_CARD_SDK", options.sdk.c_str(), 1);
  std::shared_ptr<SharedCapture> shared(new SharedCapture(sdk));
  gSdkInForce = sdk;
  gSettingsDir = options.settingsDir;
  gShared = shared;
  return shared;
}

SharedCapture::SharedCapture(std::string sdk) : sdk_(std::move(sdk)) {
  {
    std::lock_guard<std::mutex> live(gLiveMutex);
    ++gLive;
  }
  source_ = OpenCaptureSource();
}

SharedCapture::~SharedCapture() {
  // The elements' streaming threads have left their waits (an element lets
  // go of the capture in stop, after its streaming thread ended); stopping
  // snapping would wake them anyway. Stop, then free the capture object.
  source_->Stop();
  source_.reset();
  ReleaseCards();
  {
    std::lock_guard<std::mutex> live(gLiveMutex);
    --gLive;
  }
  gLiveChanged.notify_all();
}

std::mutex* SharedCapture::PictureMutex(int channel) {
  const int pacing = source_->PacingChannel(channel);
  if (pacing < 0 || pacing >= static_cast<int>(pictureMutexes_.size())) return nullptr;
  return &pictureMutexes_[static_cast<size_t>(pacing)];
}

bool SharedCapture::Format(int channel, PictureFormat& format, std::string& problem) {
  std::mutex* mutex = PictureMutex(channel);
  if (!mutex) {
    problem = "channel " + std::to_string(channel) + " does not exist (channels are 0 to 3)";
    return false;
  }
  std::lock_guard<std::mutex> lock(*mutex);
  return source_->Format(channel, format, problem);
}

FrameWait SharedCapture::WaitFrame(int channel, int64_t after, VessaroWaitCancel& cancel,
                                   std::string& problem) {
  for (;;) {
    VessaroFrameInfo info;
    if (source_->WaitFrameInfo(channel, after, kHealthCheckMs, &info, &cancel))
      return FrameWait::kFrame;
    if (cancel.IsCancelled()) return FrameWait::kWoken;
    VessaroChannelStatus status{};
    if (!source_->GetChannelStatus(channel, &status)) {
      problem = "channel " + std::to_string(channel) + " does not exist (channels are 0 to 3)";
    } else if (status.state == VESSARO_CHANNEL_RUNNING ||
               status.state == VESSARO_CHANNEL_NO_SIGNAL) {
      continue;  // no frame for a while, but the card snaps: frames may come again
    } else if (status.state == VESSARO_CHANNEL_UNUSED) {
      problem = "channel " + std::to_string(channel) + " is not in use by the settings";
    } else if (status.state == VESSARO_CHANNEL_GONE) {
      problem =
          "the card of channel " + std::to_string(channel) + " (" + status.device + ") went away";
    } else if (status.state == VESSARO_CHANNEL_FAILED) {
      problem = "the card of channel " + std::to_string(channel) + " (" + status.device +
                ") failed with code " + std::to_string(status.lastError);
    } else {
      problem = "channel " + std::to_string(channel) + " stopped snapping";
    }
    return FrameWait::kEnded;
  }
}

int64_t SharedCapture::FrameNumberNow(int channel) {
  // A wait without time returns the frame there now (any thread may wait;
  // GetFrameInfo belongs to the host's thread).
  VessaroFrameInfo info;
  return source_->WaitFrameInfo(channel, -1, 0, &info, nullptr) ? info.frameNumber : -1;
}

GstBuffer* SharedCapture::TakePicture(int channel, const PictureFormat& format,
                                      VessaroFrameInfo& info) {
  std::mutex* mutex = PictureMutex(channel);
  if (!mutex) return nullptr;
  std::lock_guard<std::mutex> lock(*mutex);
  return source_->TakePicture(channel, format, info);
}

bool SharedCapture::ChannelStatus(int channel, VessaroChannelStatus& status) {
  return source_->GetChannelStatus(channel, &status) != 0;
}

}  // namespace vessaro::gst
