// Generation 2's capture object behind the vessaro2src elements: one CVessaro
// per process, one turned and cropped picture per channel.
#include <string.h>

#include <vessaro/CGSim.h>
#include <vessaro/CVessaro.h>

#include "CaptureSource.h"

namespace vessaro::gst {
namespace {

class Generation2Source final : public CaptureSource {
 public:
  Generation2Source() {
    capture_.InitCard();
    started_ = capture_.Capture() == CardCapturing;
  }
  ~Generation2Source() override { Stop(); }

  void Stop() override {
    if (started_ && capture_.QueryCardStatus() == CardCapturing) capture_.Capture();
    started_ = false;
  }

  int WaitFrameInfo(int channel, int64_t after, int timeoutMs, VessaroFrameInfo* info) override {
    return capture_.WaitFrameInfo(channel, after, timeoutMs, info);
  }
  int GetChannelStatus(int channel, VessaroChannelStatus* status) override {
    return capture_.GetChannelStatus(channel, status);
  }
  int PacingChannel(int channel) const override { return channel; }

  bool Format(int channel, PictureFormat& format, std::string& problem) override {
    IplImage* picture = nullptr;
    if (!capture_.GetChannelImage(channel, &picture) || !picture) {
      problem = "channel " + std::to_string(channel) +
                " gives no picture: it has no Capture element in CardConfig.xml, or its "
                "VideoFormat or ImageSize was refused (see the warnings before this one)";
      return false;
    }
    format = {picture->width, picture->height, picture->nChannels};
    cvReleaseImage(&picture);
    if (format.channels != 1 && format.channels != 3) {
      problem = "channel " + std::to_string(channel) + " gives pictures of " +
                std::to_string(format.channels) +
                " channels; set VideoFormat in CardConfig.xml to an 8-bit grey (5, 6) or a colour "
                "format";
      return false;
    }
    return true;
  }

  GstBuffer* TakePicture(int channel, GstBaseSrc* src, const PictureFormat& format,
                         VessaroFrameInfo& info) override {
    const int step = (format.width * format.channels + 3) & ~3;
    const gsize size = static_cast<gsize>(step) * format.height;
    GstBuffer* buffer = nullptr;
    if (GST_BASE_SRC_GET_CLASS(src)->alloc(src, -1, size, &buffer) != GST_FLOW_OK) return nullptr;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
      gst_buffer_unref(buffer);
      return nullptr;
    }
    // A header over the buffer's memory, laid out as cvCreateImage lays out a
    // picture of this size, so GetChannelImage fills it in place: the one
    // copy. imageDataOrigin stays null, so a library that replaces the
    // picture after all frees only the header, never the buffer's memory.
    IplImage* header =
        cvCreateImageHeader(cvSize(format.width, format.height), IPL_DEPTH_8U, format.channels);
    header->imageData = reinterpret_cast<char*>(map.data);
    IplImage* picture = header;
    const int ok = capture_.GetChannelImage(channel, &picture);
    if (ok && picture != header && picture) {
      // Replaced (another size, or a library that refills only its own
      // pictures): copy it over, a second copy only in that case.
      if (picture->width == format.width && picture->height == format.height &&
          picture->nChannels == format.channels) {
        for (int y = 0; y < format.height; ++y)
          memcpy(map.data + static_cast<size_t>(y) * step,
                 picture->imageData + static_cast<size_t>(y) * picture->widthStep,
                 static_cast<size_t>(format.width) * format.channels);
      }
      cvReleaseImage(&picture);
    } else {
      cvReleaseImageHeader(&header);
    }
    gst_buffer_unmap(buffer, &map);
    if (!ok || !capture_.GetPictureFrameInfo(channel, &info)) {
      gst_buffer_unref(buffer);
      return nullptr;
    }
    return buffer;
  }

 private:
  CVessaro capture_;
  bool started_ = false;
};

}  // namespace

std::unique_ptr<CaptureSource> OpenCaptureSource() { return std::make_unique<Generation2Source>(); }

}  // namespace vessaro::gst
