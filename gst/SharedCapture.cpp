// SPDX-License-Identifier: LGPL-2.1-or-later
#include "SharedCapture.h"

#include <stdlib.h>

#include <condition_variable>

#include "PluginGeneration.h"

namespace vessaro::gst {
namespace {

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
  if (!options.sdk.empty()) setenv("VESSARO_CARD_SDK", options.sdk.c_str(), 1);
  const PluginGeneration& plugin = ThisPlugin();
  host::CaptureOptions open;
  open.settingsDir = options.settingsDir;
  open.settingsOption = "settings-dir";
  open.holder = plugin.holder;
  host::OpenProblem refused;
  std::unique_ptr<host::Capture> capture = plugin.open(open, refused);
  if (!capture) {
    problem = refused.text;
    if (refused.kind == host::OpenProblem::Kind::kOtherGeneration)
      problem += "; use vessaro1src or vessaro2src in a process, not both";
    return nullptr;
  }
  capture->Start();
  std::shared_ptr<SharedCapture> shared(new SharedCapture(std::move(capture), sdk));
  gSdkInForce = sdk;
  gSettingsDir = options.settingsDir;
  gShared = shared;
  return shared;
}

SharedCapture::SharedCapture(std::unique_ptr<host::Capture> capture, std::string sdk)
    : source_(std::move(capture)), sdk_(std::move(sdk)) {
  for (std::shared_ptr<PicturePool>& pool : pools_) pool = std::make_shared<PicturePool>();
  std::lock_guard<std::mutex> live(gLiveMutex);
  ++gLive;
}

SharedCapture::~SharedCapture() {
  // The elements' streaming threads have left their waits (an element lets
  // go of the capture in stop, after its streaming thread ended); stopping
  // snapping would wake them anyway. Stop, then free the capture, which gives
  // the cards back.
  source_->Stop();
  source_.reset();
  {
    std::lock_guard<std::mutex> live(gLiveMutex);
    --gLive;
  }
  gLiveChanged.notify_all();
}

bool SharedCapture::Format(int channel, PictureFormat& format, std::string& problem) {
  return source_->Format(channel, format, problem);
}

FrameWait SharedCapture::WaitFrame(int channel, int64_t after, VessaroWaitCancel& cancel,
                                   std::string& problem) {
  for (;;) {
    VessaroFrameInfo info;
    if (source_->WaitFrame(channel, after, kHealthCheckMs, info, &cancel)) return FrameWait::kFrame;
    if (cancel.IsCancelled()) return FrameWait::kWoken;
    VessaroChannelStatus status{};
    if (!source_->ChannelStatus(channel, status)) {
      problem = host::NoSuchChannelText(channel);
    } else if (status.state == VESSARO_CHANNEL_RUNNING ||
               status.state == VESSARO_CHANNEL_NO_SIGNAL) {
      continue;  // no frame for a while, but the card snaps: frames may come again
    } else {
      problem =
          host::ChannelLabel(channel, status.device) + ": " + host::ChannelStateSentence(status);
    }
    return FrameWait::kEnded;
  }
}

int64_t SharedCapture::FrameNumberNow(int channel) {
  // A wait without time returns the frame there now (any thread may wait;
  // GetFrameInfo belongs to the capture's owner).
  VessaroFrameInfo info;
  return source_->WaitFrame(channel, -1, 0, info, nullptr) ? info.frameNumber : -1;
}

GstBuffer* SharedCapture::TakePicture(int channel, const PictureFormat& format,
                                      VessaroFrameInfo& info) {
  if (channel < 0 || channel >= host::kChannels) return nullptr;
  const std::shared_ptr<PicturePool>& pool =
      pools_[static_cast<size_t>(source_->PacingChannel(channel))];
  IplImage* picture = pool->Take();
  if (!source_->TakePicture(channel, picture, info) || picture == nullptr ||
      !(PictureFormat{picture->width, picture->height, picture->nChannels} == format)) {
    cvReleaseImage(&picture);
    return nullptr;
  }
  return pool->Lend(picture);
}

bool SharedCapture::ChannelStatus(int channel, VessaroChannelStatus& status) {
  return source_->ChannelStatus(channel, status);
}

}  // namespace vessaro::gst
