// SPDX-License-Identifier: LGPL-2.1-or-later
#include "RtspEncoder.h"

#include <gst/gst.h>

#include "EdgePad.h"
#include "EdgePadElement.h"

namespace vessaro::rtsp {
namespace {

bool HasElement(const char* name) {
  GstElementFactory* factory = gst_element_factory_find(name);
  if (!factory) return false;
  gst_object_unref(factory);
  return true;
}

// The encoders' input: BT.601 over the full range 0 to 255. That is JPEG's
// own (JFIF): jpegenc codes the bytes it is given as they are, and a decoder
// reads them so, where videoconvert's default I420 (16 to 235) came out
// paler. x264enc marks its stream full range from these caps; and grey
// pictures reach I420 with their levels unchanged (videoconvert copies
// GRAY8), which only a full-range stream shows as they are.
constexpr const char* kEncoderColorimetry = "1:4:0:0";

}  // namespace

std::string ChooseEncoder(const std::string& requested, std::string& problem) {
  const std::string encoder =
      !requested.empty() ? requested : HasElement("x264enc") ? "h264" : "jpeg";
  for (const char* element : {encoder == "h264" ? "x264enc" : "jpegenc",
                              encoder == "h264" ? "rtph264pay" : "rtpjpegpay", "videoconvert"}) {
    if (HasElement(element)) continue;
    const std::string name(element);
    const std::string package = name == "videoconvert"  ? "gstreamer1.0-plugins-base"
                                : name == "x264enc"     ? "gstreamer1.0-plugins-ugly"
                                                        : "gstreamer1.0-plugins-good";
    if (requested.empty() && name != "videoconvert")
      problem = "RTSP needs an encoder: jpegenc with rtpjpegpay (gstreamer1.0-plugins-good) or "
                "x264enc (gstreamer1.0-plugins-ugly), and neither is installed";
    else
      problem = "the " + encoder + " encoder needs " + name + ", which is not installed (" +
                package + ")" +
                (name == "videoconvert" ? std::string()
                                        : std::string("; or choose the other encoder"));
    return {};
  }
  return encoder;
}

int EncoderBlock(const std::string& encoder) { return encoder == "h264" ? 2 : 8; }

std::string EncodeLaunch(const std::string& encoder) {
  return std::string(kEdgePadElement) + " block=" + std::to_string(EncoderBlock(encoder)) +
         " ! queue max-size-buffers=2 leaky=downstream ! videoconvert ! "
         "video/x-raw,format=I420,colorimetry=" +
         kEncoderColorimetry +
         (encoder == "h264"
              ? " ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 ! rtph264pay "
                "name=pay0 pt=96 config-interval=1"
              : " ! jpegenc quality=85 ! rtpjpegpay name=pay0 pt=26");
}

std::string GrowthNote(const std::string& encoder, int width, int height,
                       const std::string& encoderOption) {
  const int block = EncoderBlock(encoder);
  if (width % block == 0 && height % block == 0) return {};
  return std::to_string(WholeBlocks(width, block)) + " x " +
         std::to_string(WholeBlocks(height, block)) +
         (block == 8 ? " (JPEG over RTP carries whole 8 x 8 blocks"
                     : " (H.264 takes even sizes") +
         "; the edge pixels are repeated" +
         (block == 8 ? "; " + encoderOption + " h264 keeps even sizes)" : std::string(")"));
}

}  // namespace vessaro::rtsp
