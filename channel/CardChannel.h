// SPDX-License-Identifier: LGPL-2.1-or-later
// One card channel: what the card is programmed with, its capture windows,
// its frame buffer and where it snaps in the SDK's static memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <vessaro/CGVidEx.h>
#include <vessaro/FrameInfo.h>

#include "FrameFigures.h"
#include "VideoFormat.h"
#include "Win32Types.h"

namespace vessaro {

/// The settings of one channel as a generation hands them to SetDispDesc.
/// Adjustments are full ints; only their low byte reaches the card.
struct ChannelProgram {
  int32_t videoFormat = VIDEO_FORMAT_ALL8;
  int32_t videoSource = 0;
  int32_t sourceIndex = 1;
  int32_t crystalSelect = 1;
  int32_t brightness = 128;
  int32_t contrast = 128;
  int32_t hue = 128;
  int32_t saturation = 128;
  int32_t width = 400;
  int32_t height = 300;
};

/// A channel record. Written on the host's thread while snapping is stopped;
/// while it runs, the snap callback reads it and writes the bitmap header,
/// `frameReady`, (under the frame lock of `figures`) the frame buffer, and
/// the figures.
struct CardChannel {
  HCG cardHandle = 0;         ///< from BeginCGCard; passed to every SDK call for the channel
  int32_t scanMode = 0;       ///< always 0
  int32_t videoFormat = 0;    ///< tagVIDEO_FORMAT code
  int32_t videoStandard = 0;  ///< always 0
  int32_t videoSource = 0;
  int32_t sourceIndex = 0;
  int32_t crystalSelect = 0;
  uint8_t hue = 0;
  uint8_t brightness = 0;
  uint8_t contrast = 0;
  uint8_t saturation = 0;
  uint8_t pllFrequency = 0;  ///< always 245
  int32_t width = 0;
  int32_t height = 0;
  int32_t channelIndex = 0;
  /// 0 while the snap callback converts a frame, 1 otherwise (written on the
  /// snap thread, hence atomic). Generation 1's record has it; nothing in the
  /// library waits for it, the frame lock orders the buffer's readers.
  std::atomic<uint8_t> frameReady{0};
  /// True once a failure to open or start this channel's card was shown
  /// since the channel was opened (host's thread only).
  bool failureReported = false;
  win32::RECT inputWindow{};                ///< always (0, 0, 768, 576)
  win32::RECT outputWindow{};               ///< (0, 0, width, height): the size of every frame
  win32::RECT spareRect{};                  ///< never given a value
  win32::BITMAPINFO* bitmapInfo = nullptr;  ///< always points at bitmapInfoArea
  /// The channel's frame buffer, owned by the record; null when the channel
  /// has none (format outside the table, bad size, allocation failed).
  std::unique_ptr<uint8_t[]> frameBuffer;
  int64_t frameBufferSize = 0;  ///< bytes in frameBuffer
  alignas(8) uint8_t bitmapInfoArea[2048] = {};
  int32_t snapWord0 = 0;
  int32_t snapWord1 = 0;
  int32_t snapWord2 = 0;
  int32_t snapStartFlag = 0;
  int32_t snapOffset = 0;  ///< start of the snap area in static memory, set by Capture

  /// The channel's frame lock (it guards `frameBuffer` between the snap
  /// callback and the picture calls), the figures of its frames, the waits
  /// for them and the channel's health. The channel's own.
  FrameFigures figures;

  win32::BITMAPINFOHEADER& header() { return bitmapInfo->bmiHeader; }

  /// Bytes per pixel of the converted frames the buffer holds (1: grey for
  /// the 8-bit formats, 3: B, G, R for the others), or 0 when the channel has
  /// no buffer that holds a whole converted frame. Host's thread.
  int convertedChannels() const {
    if (!frameBuffer || VideoFormatToRgb(videoFormat) == 0 || width < 1 || height < 1) return 0;
    const int channels = ConvertedBitCount(videoFormat) / 8;
    return frameBufferSize >= int64_t{width} * height * channels ? channels : 0;
  }
};

}  // namespace vessaro
