// SPDX-License-Identifier: LGPL-2.1-or-later
// Shared by the fuzz targets and their corpus replay: the settings file beside
// the program, a message handler that swallows the boxes, and pixel reads that
// let AddressSanitizer check every picture against the memory it claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core/core_c.h>

#include <vessaro/CGSim.h>
#include <vessaro/MessageHandler.h>

#include "HostPath.h"

namespace vessaro::fuzz {

/// Drops a box, but reads both texts to their end first: a caption or text
/// that is not a whole string shows up under AddressSanitizer.
inline void SwallowMessage(const char* caption, const char* text) {
  volatile size_t length = 0;
  if (caption) length = length + std::strlen(caption);
  if (text) length = length + std::strlen(text);
  (void)length;
}

/// Static memory of the simulated cards during a fuzz run: room for the two
/// slots of four cards up to 512 x 512 pixels at 32 bits. Larger pictures still
/// get their frame buffers; their cards fail to start snapping, a path of its
/// own. The default 64 MiB would be cleared (and scanned by LeakSanitizer) at
/// every input for nothing.
inline constexpr size_t kStaticMemoryBytes = size_t{8} << 20;

/// Once per process: installs SwallowMessage and sizes the static memory.
/// Host's thread.
inline void SetUpOnce() {
  static const bool done = [] {
    VessaroSetMessageHandler(&SwallowMessage);
    CGSimSetStaticMemorySize(kStaticMemoryBytes);
    return true;
  }();
  (void)done;
}

/// A fresh simulator for one input: four cards, frames only on request,
/// no trace (nothing reads it). Called again when the input is done, so that
/// what the simulator made for it (snap threads, card state) is freed within
/// the input: libFuzzer looks for leaks only when an input leaves more
/// allocations than it freed, and that search is slow.
///
/// Every card shows fixed bytes instead of the test pattern: drawing the
/// pattern would cost more than the rest of an input, and the settings reach
/// the frames through the card's format, size and conversion all the same.
inline void ResetCards() {
  CGSimReset(4);
  CGSimSetFrameRate(0);
  CGSimSetTraceEnabled(0);
  static const std::vector<uint8_t> frame = [] {
    std::vector<uint8_t> bytes(size_t{64} << 10);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 9));
    return bytes;
  }();
  for (int card = 1; card <= 4; ++card) CGSimSetFrame(card, frame.data(), frame.size());
}

/// Replaces `fileName` beside the program with `size` bytes. A file that
/// cannot be written means the run itself is broken: it stops the process.
inline void WriteHostFile(const char* fileName, const uint8_t* data, size_t size) {
  const std::string path = win32::HostFilePath(fileName);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

/// Reads the first and the last pixel byte of every row the header describes
/// (width x channels bytes, one row step apart): AddressSanitizer then sees
/// whether the picture's memory is as large as the header says. Not every
/// byte: that loop would cost more than the rest of an input.
inline void ReadPixels(const IplImage* image) {
  if (image == nullptr || image->imageData == nullptr || image->width <= 0) return;
  const size_t rowBytes = static_cast<size_t>(image->width) * image->nChannels *
                          static_cast<size_t>((image->depth & 255) / 8);
  const auto* pixels = reinterpret_cast<const volatile unsigned char*>(image->imageData);
  unsigned sum = 0;
  for (int y = 0; y < image->height; ++y) {
    const auto* row = pixels + static_cast<size_t>(y) * image->widthStep;
    sum += row[0] + row[rowBytes - 1];
  }
  volatile unsigned sink = sum;
  (void)sink;
}

/// Stops the process with a message: a broken promise of the library is a
/// finding, like a sanitizer report.
[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace vessaro::fuzz

/// The libFuzzer entry point each target defines; the corpus replay calls it too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
