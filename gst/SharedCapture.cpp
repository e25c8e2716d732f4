#include "SharedCapture.h"

#include <stdlib.h>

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

// Pump timeout: a channel that gives no frame for this long is asked for its
// health, so a card that went away ends the elements waiting on it.
constexpr int kPumpTimeoutMs = 1000;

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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  frames_.notify_all();
  // Stop snapping (which wakes every pump in WaitFrameInfo), wait for the
  // pumps to end, then free the capture object.
  source_->Stop();
  std::map<int, Channel> channels;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    channels.swap(channels_);
  }
  for (auto& [number, channel] : channels)
    if (channel.pump.joinable()) channel.pump.join();
  source_.reset();
  ReleaseCards();
  {
    std::lock_guard<std::mutex> live(gLiveMutex);
    --gLive;
  }
  gLiveChanged.notify_all();
}

bool SharedCapture::Format(int channel, PictureFormat& format, std::string& problem) {
  std::lock_guard<std::mutex> lock(pictureMutex_);
  return source_->Format(channel, format, problem);
}

void SharedCapture::StartPump(int channel) {
  Channel& state = channels_[channel];
  if (state.pump.joinable() || state.ended) return;
  state.pump = std::thread(&SharedCapture::Pump, this, channel);
}

void SharedCapture::Pump(int channel) {
  int64_t last = -1;
  for (;;) {
    VessaroFrameInfo info;
    if (source_->WaitFrameInfo(channel, last, kPumpTimeoutMs, &info)) {
      last = info.frameNumber;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        channels_[channel].latest = info;
      }
      frames_.notify_all();
      continue;
    }
    std::string problem;
    VessaroChannelStatus status{};
    if (!source_->GetChannelStatus(channel, &status)) {
      problem = "channel " + std::to_string(channel) + " does not exist (channels are 0 to 3)";
    } else if (status.state == VESSARO_CHANNEL_RUNNING ||
               status.state == VESSARO_CHANNEL_NO_SIGNAL) {
      continue;  // a timeout while the card snaps: frames may come again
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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      channels_[channel].ended = true;
      channels_[channel].problem = problem;
    }
    frames_.notify_all();
    return;
  }
}

FrameWait SharedCapture::WaitFrame(int channel, int64_t after, const std::atomic<bool>* woken,
                                   std::string& problem) {
  std::unique_lock<std::mutex> lock(mutex_);
  StartPump(channel);
  for (;;) {
    if (woken && woken->load()) return FrameWait::kWoken;
    const Channel& state = channels_[channel];
    if (state.latest.frameNumber > after) return FrameWait::kFrame;
    if (state.ended || stopping_) {
      problem = state.problem.empty() ? "the capture stopped" : state.problem;
      return FrameWait::kEnded;
    }
    frames_.wait(lock);
  }
}

VessaroFrameInfo SharedCapture::LatestFrame(int channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  StartPump(channel);
  return channels_[channel].latest;
}

void SharedCapture::Wake() {
  // Taking the lock orders the waker's flag before a waiter's check.
  { std::lock_guard<std::mutex> lock(mutex_); }
  frames_.notify_all();
}

GstBuffer* SharedCapture::TakePicture(int channel, const PictureFormat& format,
                                      VessaroFrameInfo& info) {
  std::lock_guard<std::mutex> lock(pictureMutex_);
  return source_->TakePicture(channel, format, info);
}

bool SharedCapture::ChannelStatus(int channel, VessaroChannelStatus& status) {
  return source_->GetChannelStatus(channel, &status) != 0;
}

}  // namespace vessaro::gst
