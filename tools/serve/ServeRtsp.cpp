// SPDX-License-Identifier: LGPL-2.1-or-later
#include "ServeRtsp.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include "ChannelFeed.h"
#include "EdgePadElement.h"
#include "RtspEncoder.h"
#include "RtspService.h"

namespace vessaro::serve {
namespace {

// Each stream's source: live, stamped as the pictures come, holding at most
// the two newest pictures (the oldest dropped), so that a stream that falls
// behind never holds more.
constexpr const char* kSource =
    "appsrc is-live=true format=time do-timestamp=true max-buffers=2 leaky-type=downstream";

/// A stream's appsrc as a picture sink: each picture copied once into a
/// buffer and pushed, the caps set again whenever the size or the kind of
/// the pictures changes (a reload).
class AppSrcSink final : public PictureSink {
 public:
  /// Takes a reference to `source`.
  explicit AppSrcSink(GstElement* source) : source_(GST_APP_SRC(gst_object_ref(source))) {}
  ~AppSrcSink() override { gst_object_unref(source_); }
  AppSrcSink(const AppSrcSink&) = delete;
  AppSrcSink& operator=(const AppSrcSink&) = delete;

  GstAppSrc* source() const { return source_; }

  // Thread: the feed's; the fields below are its alone.
  void Take(const PictureView& picture, const VessaroFrameInfo&) override {
    if (picture.width != info_.width || picture.height != info_.height ||
        picture.samples != samples_) {
      int numerator = 25, denominator = 1;
      NominalFrameRate(numerator, denominator);
      gst_video_info_set_format(&info_, picture.samples == 1 ? GST_VIDEO_FORMAT_GRAY8
                                                             : GST_VIDEO_FORMAT_BGR,
                                static_cast<guint>(picture.width),
                                static_cast<guint>(picture.height));
      info_.fps_n = numerator;
      info_.fps_d = denominator;
      samples_ = picture.samples;
      GstCaps* caps = gst_video_info_to_caps(&info_);
      gst_app_src_set_caps(source_, caps);
      gst_caps_unref(caps);
    }
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info_.size, nullptr);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
      if (buffer) gst_buffer_unref(buffer);
      return;
    }
    const size_t rowBytes = static_cast<size_t>(picture.width) * picture.samples;
    const size_t stride = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info_, 0));
    for (int y = 0; y < picture.height; ++y)
      std::memcpy(map.data + y * stride, picture.pixels + static_cast<size_t>(y) * picture.rowBytes,
                  rowBytes);
    gst_buffer_unmap(buffer, &map);
    gst_app_src_push_buffer(source_, buffer);  // takes it; refused once the stream stops
  }

 private:
  GstAppSrc* source_;  ///< a reference
  GstVideoInfo info_{};
  int samples_ = 0;
};

}  // namespace

/// What the RTSP server's threads reach: the feeds' sinks of the streams that
/// run. Shared with the signal handlers, which may outlive Close: from then
/// on they do nothing.
struct ServeRtsp::State {
  CaptureService* capture = nullptr;
  std::unique_ptr<rtsp::RtspService> service;

  std::mutex mutex;  ///< guards the two fields below
  bool closed = false;
  struct Stream {
    int channel;
    std::shared_ptr<AppSrcSink> sink;
  };
  std::vector<Stream> streams;

  /// A stream was built for `channel`: its appsrc joins the channel's feed.
  /// Thread: the RTSP client thread.
  void Built(int channel, GstRTSPMedia* media, const std::shared_ptr<State>& self) {
    GstElement* bin = gst_rtsp_media_get_element(media);
    GstElement* source = gst_bin_get_by_name(GST_BIN(bin), "source");
    gst_object_unref(bin);
    if (!source) return;
    auto sink = std::make_shared<AppSrcSink>(source);
    gst_object_unref(source);
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (closed) return;
      streams.push_back({channel, sink});
      capture->feed(channel).AddSink(sink);
    }
    // The stream stops when its last client goes: its sink leaves the feed.
    g_signal_connect_data(media, "unprepared", G_CALLBACK(Unprepared),
                          new Owned{self, sink.get()}, ForgetOwned,
                          static_cast<GConnectFlags>(0));
  }

  /// A stream's sink, as its media's "unprepared" signal holds it.
  struct Owned {
    std::shared_ptr<State> state;
    const AppSrcSink* sink;
  };
  static void Unprepared(GstRTSPMedia*, gpointer data) {
    const auto* owned = static_cast<Owned*>(data);
    owned->state->Forget([sink = owned->sink](const Stream& s) { return s.sink.get() == sink; },
                         false);
  }
  static void ForgetOwned(gpointer data, GClosure*) { delete static_cast<Owned*>(data); }

  /// Takes the sinks of the streams `which` picks off their feeds, each
  /// stream ended first when `end`. Thread: any.
  template <typename Which>
  void Forget(Which which, bool end) {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed) return;
    for (auto it = streams.begin(); it != streams.end();) {
      if (!which(*it)) {
        ++it;
        continue;
      }
      if (end) gst_app_src_end_of_stream(it->sink->source());
      capture->feed(it->channel).RemoveSink(it->sink.get());
      it = streams.erase(it);
    }
  }

  /// Whether `channel` gives pictures now (RUNNING or NO SIGNAL, its size
  /// known). Thread: the RTSP client thread.
  bool Ready(int channel) const {
    for (const ChannelReport& report : capture->Reports()) {
      if (report.channel != channel) continue;
      const int state = report.figures.status.state;
      return (state == VESSARO_CHANNEL_RUNNING || state == VESSARO_CHANNEL_NO_SIGNAL) &&
             report.width > 0;
    }
    return false;
  }
};

bool ServeRtsp::available() { return true; }

ServeRtsp::ServeRtsp(CaptureService& capture, ServeRtspSetup setup)
    : capture_(capture), setup_(std::move(setup)), state_(std::make_shared<State>()) {
  state_->capture = &capture_;
}

ServeRtsp::~ServeRtsp() { Close(); }

std::string ServeRtsp::ChooseEncoder(const std::string& requested, std::string& problem) {
  gst_init(nullptr, nullptr);
  return rtsp::ChooseEncoder(requested, problem);
}

bool ServeRtsp::Listen(std::string& problem) {
  rtsp::RegisterEdgePadElement();
  std::weak_ptr<State> weak = state_;
  state_->service = std::make_unique<rtsp::RtspService>(
      rtsp::RtspServiceSetup{setup_.address, setup_.port, setup_.encoder,
                             {setup_.passwords, setup_.failures, setup_.certificate,
                              setup_.limit, setup_.log}},
      [weak](int channel, GstRTSPMedia* media) {
        if (const std::shared_ptr<State> state = weak.lock()) state->Built(channel, media, state);
      },
      [weak](int channel) {
        const std::shared_ptr<State> state = weak.lock();
        return state && state->Ready(channel);
      });
  return state_->service->Listen(problem);
}

void ServeRtsp::ServeChannels(int channels) {
  if (!state_->service) return;
  for (int channel = mounted_; channel < channels; ++channel)
    state_->service->Mount(channel, kSource);
  for (int channel = channels; channel < mounted_; ++channel) state_->service->Unmount(channel);
  mounted_ = channels;
  state_->Forget([channels](const State::Stream& s) { return s.channel >= channels; }, true);
}

std::string ServeRtsp::url() const {
  return state_->service ? state_->service->url() : std::string();
}

std::string ServeRtsp::GrowthNote(int width, int height) const {
  return rtsp::GrowthNote(setup_.encoder, width, height, "--rtsp-encoder");
}

int ServeRtsp::Viewers(int channel) const {
  return state_->service ? state_->service->Viewers(channel) : 0;
}

void ServeRtsp::Close() {
  if (!state_->service) return;
  state_->service->Close();
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->closed) return;
  for (const State::Stream& stream : state_->streams) {
    gst_app_src_end_of_stream(stream.sink->source());
    capture_.feed(stream.channel).RemoveSink(stream.sink.get());
  }
  state_->streams.clear();
  state_->closed = true;
}

}  // namespace vessaro::serve
