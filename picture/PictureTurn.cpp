// SPDX-License-Identifier: LGPL-2.1-or-later
#include "PictureTurn.h"

#include <algorithm>
#include <cstring>

#include <opencv2/core/hal/intrin.hpp>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <opencv2/imgproc/imgproc_c.h>

namespace vessaro {
namespace {

constexpr int kBlock = 16;  // pixels per side of the transposed blocks, one vector of bytes
// Source rows averaged at a time for a quarter turn: each turned row then gets
// 64 pixels at once, whole cache lines for one-byte pixels.
constexpr int kStripRows = 64;

/// Block averages of the source rows `top` and `bottom` (the next row, or the
/// same one at the last row) for columns [begin, end): out[(c - begin) * CN + k]
/// = (s[r][c] + s[r][c + 1] + s[r + 1][c] + s[r + 1][c + 1] + 2) >> 2, column
/// c + 1 replaced by c at the last column.
template <int CN>
void AverageRow(const uint8_t* top, const uint8_t* bottom, int width, int begin, int end,
                uint8_t* out) {
  const int base = begin * CN;                 // out[i - base] is byte i of the row
  const int inner = std::min(end, width - 1);  // columns that have a right neighbour
  int i = begin * CN;
  const int innerEnd = std::max(inner, begin) * CN;
#if defined(__SSE2__)
  // In bytes, exactly: with p = (a + b + 1) >> 1 and q = (c + d + 1) >> 1 the
  // rounded average (p + q + 1) >> 1 is one too high exactly when p + q is odd
  // and a + b or c + d was odd.
  const __m128i one = _mm_set1_epi8(1);
  for (; i + kBlock <= innerEnd; i += kBlock) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i + CN));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i + CN));
    const __m128i p = _mm_avg_epu8(a, b);
    const __m128i q = _mm_avg_epu8(c, d);
    const __m128i odd = _mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, d));
    const __m128i high = _mm_and_si128(_mm_and_si128(_mm_xor_si128(p, q), odd), one);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i - base)),
                     _mm_sub_epi8(_mm_avg_epu8(p, q), high));
  }
#elif CV_SIMD128
  const cv::v_uint16x8 two = cv::v_setall_u16(2);
  for (; i + kBlock <= innerEnd; i += kBlock) {
    cv::v_uint16x8 a0, a1, b0, b1, c0, c1, d0, d1;
    cv::v_expand(cv::v_load(top + i), a0, a1);
    cv::v_expand(cv::v_load(top + i + CN), b0, b1);
    cv::v_expand(cv::v_load(bottom + i), c0, c1);
    cv::v_expand(cv::v_load(bottom + i + CN), d0, d1);
    const cv::v_uint16x8 low = (a0 + b0 + c0 + d0 + two) >> 2;
    const cv::v_uint16x8 high = (a1 + b1 + c1 + d1 + two) >> 2;
    cv::v_store(out + (i - base), cv::v_pack(low, high));
  }
#endif
  for (; i < innerEnd; ++i)
    out[i - base] =
        static_cast<uint8_t>((top[i] + top[i + CN] + bottom[i] + bottom[i + CN] + 2) >> 2);
  for (int c = std::max(inner, begin); c < end; ++c) {
    for (int k = 0; k < CN; ++k) {
      const int j = c * CN + k;
      out[j - base] = static_cast<uint8_t>((2 * top[j] + 2 * bottom[j] + 2) >> 2);
    }
  }
}

/// Copies four bytes: one 3-byte pixel and the first byte after it.
inline void CopyFour(uint8_t* to, const uint8_t* from) {
  uint32_t bytes;
  std::memcpy(&bytes, from, sizeof bytes);
  std::memcpy(to, &bytes, sizeof bytes);
}

template <int CN>
void AverageSourceRow(const PixelView& source, int row, int begin, int end, uint8_t* out) {
  const uint8_t* top = source.data + static_cast<size_t>(row) * source.step;
  const uint8_t* bottom = row + 1 < source.height ? top + source.step : top;
  AverageRow<CN>(top, bottom, source.width, begin, end, out);
}

#if CV_SIMD128
/// Transposes 16 x 16 bytes in place: four rounds of interleaving rows i and
/// i + 8 rotate the bits of every byte's (row, column) index by one, and four
/// rotations swap row and column.
inline void Transpose16(cv::v_uint8x16 rows[kBlock]) {
#pragma GCC unroll 4
  for (int round = 0; round < 4; ++round) {
    cv::v_uint8x16 next[kBlock];
#pragma GCC unroll 8
    for (int i = 0; i < kBlock / 2; ++i)
      cv::v_zip(rows[i], rows[i + kBlock / 2], next[2 * i], next[2 * i + 1]);
#pragma GCC unroll 16
    for (int i = 0; i < kBlock; ++i) rows[i] = next[i];
  }
}
#endif

/// A quarter turn: turned pixel (x, y) is the block average at source row
/// r(x) and column c(y), with r(x) = H - 1 - x, c(y) = y clockwise and
/// r(x) = x, c(y) = W - 1 - y anticlockwise. The window's columns are taken
/// kStripRows at a time: their source rows are averaged into the strip (strip
/// row j for window column x0 + j), then the strip is transposed into the
/// window.
template <int CN>
void QuarterTurn(const PixelView& source, bool clockwise, CvRect window, uint8_t* destination,
                 size_t destinationStep, std::vector<uint8_t>& strip) {
  const int W = source.width;
  const int H = source.height;
  // Source columns of the window's rows, in increasing order.
  const int columnBegin = clockwise ? window.y : W - window.y - window.height;
  const int columns = window.height;
  const size_t stripStep = static_cast<size_t>(columns) * CN;
  if (strip.size() < stripStep * kStripRows + 1) strip.resize(stripStep * kStripRows + 1);
  // Window row of source column c.
  auto rowOf = [&](int c) {
    const int y = clockwise ? c : W - 1 - c;
    return destination + static_cast<size_t>(y - window.y) * destinationStep;
  };

  for (int xb = 0; xb < window.width; xb += kStripRows) {
    const int n = std::min(kStripRows, window.width - xb);
    for (int j = 0; j < n; ++j) {
      const int x = window.x + xb + j;
      const int r = clockwise ? H - 1 - x : x;
      AverageSourceRow<CN>(source, r, columnBegin, columnBegin + columns,
                           strip.data() + j * stripStep);
    }
    const size_t outOffset = static_cast<size_t>(xb) * CN;
    int cb = 0;
#if CV_SIMD128
    // Whole 16 x 16 blocks of one-byte pixels: transposed in registers.
    const int wholeRows = n / kBlock * kBlock;
    if (CN == 1 && wholeRows > 0) {
      for (; cb + kBlock <= columns; cb += kBlock) {
        for (int jb = 0; jb < wholeRows; jb += kBlock) {
          cv::v_uint8x16 rows[kBlock];
          for (int j = 0; j < kBlock; ++j)
            rows[j] = cv::v_load(strip.data() + (jb + j) * stripStep + cb);
          Transpose16(rows);
          for (int k = 0; k < kBlock; ++k)
            cv::v_store(rowOf(columnBegin + cb + k) + outOffset + jb, rows[k]);
        }
        for (int k = 0; k < kBlock; ++k) {
          uint8_t* out = rowOf(columnBegin + cb + k) + outOffset;
          for (int j = wholeRows; j < n; ++j) out[j] = strip[j * stripStep + cb + k];
        }
      }
    }
#endif
    for (; cb < columns; ++cb) {
      uint8_t* out = rowOf(columnBegin + cb) + outOffset;
      const uint8_t* in = strip.data() + static_cast<size_t>(cb) * CN;
      int j = 0;
      if (CN == 3) {
        // Four bytes at a time, the fourth overwritten by the next pixel; the
        // strip has a spare byte at its end for the last read.
        for (; j + 1 < n; ++j) CopyFour(out + j * 3, in + j * stripStep);
      }
      for (; j < n; ++j)
        for (int k = 0; k < CN; ++k) out[j * CN + k] = in[j * stripStep + k];
    }
  }
}

/// The half turn: turned pixel (x, y) is the block average at source row
/// H - 1 - y and column W - 1 - x, so each window row is one source row's
/// averages read backwards.
template <int CN>
void HalfTurn(const PixelView& source, CvRect window, uint8_t* destination, size_t destinationStep,
              std::vector<uint8_t>& strip) {
  const int W = source.width;
  const int H = source.height;
  const int columnBegin = W - window.x - window.width;
  const int n = window.width;
  if (strip.size() < static_cast<size_t>(n) * CN + 1) strip.resize(static_cast<size_t>(n) * CN + 1);
  uint8_t* averages = strip.data();
  for (int y = 0; y < window.height; ++y) {
    AverageSourceRow<CN>(source, H - 1 - (window.y + y), columnBegin, columnBegin + n, averages);
    uint8_t* out = destination + static_cast<size_t>(y) * destinationStep;
    int x = 0;
#if defined(__SSE2__)
    if (CN == 1) {
      for (; x + kBlock <= n; x += kBlock) {
        const __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(averages + (n - x - kBlock)));
        // Reverse the eight 16-bit words, then the two bytes of each.
        __m128i r = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
        r = _mm_shufflehi_epi16(_mm_shufflelo_epi16(r, _MM_SHUFFLE(2, 3, 0, 1)),
                                _MM_SHUFFLE(2, 3, 0, 1));
        r = _mm_or_si128(_mm_slli_epi16(r, 8), _mm_srli_epi16(r, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), r);
      }
    }
#endif
    if (CN == 3) {
      for (; x + 1 < n; ++x) CopyFour(out + x * 3, averages + (n - 1 - x) * 3);
    }
    for (; x < n; ++x)
      for (int k = 0; k < CN; ++k) out[x * CN + k] = averages[(n - 1 - x) * CN + k];
  }
}

template <int CN>
void ExactTurn(const PixelView& source, Turn turn, CvRect window, uint8_t* destination,
               size_t destinationStep, std::vector<uint8_t>& strip) {
  if (turn == Turn::kHalf) {
    HalfTurn<CN>(source, window, destination, destinationStep, strip);
  } else {
    QuarterTurn<CN>(source, turn == Turn::kClockwise, window, destination, destinationStep, strip);
  }
}

}  // namespace

void TurnMatrix(Turn turn, int width, int height, float matrix[6]) {
  const float a = turn == Turn::kHalf ? -1.0f : 0.0f;
  const float b = turn == Turn::kClockwise ? 1.0f : turn == Turn::kAnticlockwise ? -1.0f : 0.0f;
  matrix[0] = a;
  matrix[1] = b;
  matrix[2] = width * 0.5f;
  matrix[3] = -b;
  matrix[4] = a;
  matrix[5] = height * 0.5f;
}

CvSize TurnedSize(Turn turn, int width, int height) {
  return turn == Turn::kHalf ? cvSize(width, height) : cvSize(height, width);
}

void TurnWindow(const PixelView& source, Turn turn, CvRect window, uint8_t* destination,
                size_t destinationStep, TurnScratch& scratch) {
  switch (source.channels) {
    case 1:
      ExactTurn<1>(source, turn, window, destination, destinationStep, scratch.strip);
      return;
    case 3:
      ExactTurn<3>(source, turn, window, destination, destinationStep, scratch.strip);
      return;
    default:
      SampleTurnWindow(source, turn, window, destination, destinationStep, scratch);
  }
}

void SampleTurnWindow(const PixelView& source, Turn turn, CvRect window, uint8_t* destination,
                      size_t destinationStep, TurnScratch& scratch) {
  const int type = CV_8UC(source.channels);
  const cv::Mat from(source.height, source.width, type, const_cast<uint8_t*>(source.data),
                     source.step);
  const CvSize size = TurnedSize(turn, source.width, source.height);
  scratch.sampled.create(size.height, size.width, type);
  float values[6];
  TurnMatrix(turn, source.width, source.height, values);
  CvMat matrix = cvMat(2, 3, CV_32FC1, values);
  IplImage fromImage = cvIplImage(from);
  IplImage turnedImage = cvIplImage(scratch.sampled);
  cvGetQuadrangleSubPix(&fromImage, &turnedImage, &matrix);
  cv::Mat to(window.height, window.width, type, destination, destinationStep);
  scratch.sampled(cv::Rect(window.x, window.y, window.width, window.height)).copyTo(to);
}

}  // namespace vessaro
