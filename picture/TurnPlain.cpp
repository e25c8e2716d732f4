// SPDX-License-Identifier: LGPL-2.1-or-later
// The plain path of the exact turns: portable C++, for processors without an
// instruction set the kernels were built for, and for windows narrower than
// the kernels' tiles. Source rows are averaged a strip at a time (loops the
// compiler vectorizes for the baseline; CMakeLists.txt builds this file with
// -O3), then the strip is laid out turned: 8 x 8 bytes at a time in 64-bit
// words, 3-byte pixels as 4-byte words whose last byte the next pixel
// overwrites.
#include <algorithm>
#include <cstring>

#include "TurnJob.h"

namespace vessaro {
namespace {

// Source rows averaged at a time for a quarter turn: each turned row then
// gets this many pixels at once.
constexpr int kStripRows = 16;

/// Copies one 3-byte pixel and the byte after it.
inline void CopyFour(uint8_t* to, const uint8_t* from) {
  uint32_t bytes;
  std::memcpy(&bytes, from, sizeof bytes);
  std::memcpy(to, &bytes, sizeof bytes);
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kWords = true;  // byte k of a 64-bit word is byte k in memory
#else
constexpr bool kWords = false;
#endif

/// Exchanges the bytes of `a` at the positions `shift` above `mask`'s with
/// those of `b` at `mask`'s.
inline void SwapBytes(uint64_t& a, uint64_t& b, int shift, uint64_t mask) {
  const uint64_t t = ((a >> shift) ^ b) & mask;
  b ^= t;
  a ^= t << shift;
}

/// Transposes 8 x 8 bytes, byte k of row j being word j's byte k: each round
/// swaps one bit of the row index with the same bit of the byte index.
inline void Transpose8(uint64_t rows[8]) {
  for (int j : {0, 2, 4, 6}) SwapBytes(rows[j], rows[j + 1], 8, 0x00FF00FF00FF00FFull);
  for (int j : {0, 1, 4, 5}) SwapBytes(rows[j], rows[j + 2], 16, 0x0000FFFF0000FFFFull);
  for (int j : {0, 1, 2, 3}) SwapBytes(rows[j], rows[j + 4], 32, 0x00000000FFFFFFFFull);
}

/// (a + b + 1) >> 1, which compilers turn into a vector average.
inline int Mean(int a, int b) { return (a + b + 1) >> 1; }

/// Block averages of source row `row` and the next (the same one at the last
/// row) for columns [begin, end): out[(c - begin) * CN + k] =
/// (s[r][c] + s[r][c + 1] + s[r + 1][c] + s[r + 1][c + 1] + 2) >> 2, column
/// c + 1 replaced by c at the last column. In bytes: with p and q the means
/// of the two pairs, the mean of p and q is one too high exactly when p + q
/// is odd and either pair's sum was odd.
template <int CN>
void AverageRow(const PixelView& source, int row, int begin, int end, uint8_t* __restrict out) {
  const uint8_t* __restrict top = source.data + static_cast<size_t>(row) * source.step;
  const uint8_t* __restrict bottom = row + 1 < source.height ? top + source.step : top;
  const int inner =
      std::max(std::min(end, source.width - 1), begin);  // columns with a right neighbour
  const size_t first = static_cast<size_t>(begin) * CN;
  const size_t innerEnd = static_cast<size_t>(inner) * CN;
  out -= first;  // out[i] is byte i of the row
  for (size_t i = first; i < innerEnd; ++i) {
    const int p = Mean(top[i], top[i + CN]);
    const int q = Mean(bottom[i], bottom[i + CN]);
    const int odd = (top[i] ^ top[i + CN]) | (bottom[i] ^ bottom[i + CN]);
    out[i] = static_cast<uint8_t>(Mean(p, q) - ((p ^ q) & odd & 1));
  }
  for (size_t i = innerEnd; i < static_cast<size_t>(end) * CN; ++i)
    out[i] = static_cast<uint8_t>(Mean(top[i], bottom[i]));
}

/// A quarter turn: turned pixel (x, y) is the block average at source row
/// H - 1 - x and column y clockwise, at row x and column W - 1 - y
/// anticlockwise. The window's columns go kStripRows at a time: their source
/// rows are averaged into the strip (strip row j for window column xb + j),
/// then each source column of the strip becomes a piece of a turned row.
template <int CN>
void QuarterTurn(const TurnJob& job, std::vector<uint8_t>& strip) {
  const PixelView& source = job.source;
  const bool clockwise = job.turn == Turn::kClockwise;
  const SourceRect rect = SourceRectOf(job);
  const int columns = rect.right - rect.left;
  const size_t stripStep = static_cast<size_t>(columns) * CN;
  // One spare byte: the last 3-byte pixel is read as 4.
  if (strip.size() < stripStep * kStripRows + 1) strip.resize(stripStep * kStripRows + 1);
  // The turned row of strip column i, at the strip's first pixel. Copies of
  // the job's fields, so that the stores (bytes, which may alias anything)
  // do not make the compiler read them again.
  uint8_t* const destination = job.destination;
  const size_t destinationStep = job.destinationStep;
  const int firstRow =
      clockwise ? rect.left - job.window.y : source.width - 1 - rect.left - job.window.y;
  const int rowDirection = clockwise ? 1 : -1;
  auto rowOf = [=](int i, int xb) {
    return destination +
           static_cast<ptrdiff_t>(firstRow + rowDirection * i) *
               static_cast<ptrdiff_t>(destinationStep) +
           static_cast<size_t>(xb) * CN;
  };

  for (int xb = 0; xb < job.window.width; xb += kStripRows) {
    const int n = std::min(kStripRows, job.window.width - xb);
    for (int j = 0; j < n; ++j) {
      const int x = job.window.x + xb + j;
      AverageRow<CN>(source, clockwise ? source.height - 1 - x : x, rect.left, rect.right,
                     strip.data() + j * stripStep);
    }
    int i = 0;
    if (CN == 1 && kWords) {
      for (; i + 8 <= columns; i += 8) {
        int j = 0;
        uint8_t* outs[8];
        for (int t = 0; t < 8; ++t) outs[t] = rowOf(i + t, xb);
        const uint8_t* in = strip.data() + i;
        for (; j + 8 <= n; j += 8) {
          uint64_t words[8];
          for (int t = 0; t < 8; ++t) std::memcpy(&words[t], in + (j + t) * stripStep, 8);
          Transpose8(words);
          for (int t = 0; t < 8; ++t) std::memcpy(outs[t] + j, &words[t], 8);
        }
        for (; j < n; ++j)
          for (int t = 0; t < 8; ++t) outs[t][j] = in[j * stripStep + t];
      }
    }
    for (; i < columns; ++i) {
      uint8_t* out = rowOf(i, xb);
      const uint8_t* in = strip.data() + static_cast<size_t>(i) * CN;
      int j = 0;
      if (CN == 3)
        for (; j + 1 < n; ++j) CopyFour(out + j * 3, in + j * stripStep);
      for (; j < n; ++j)
        for (int k = 0; k < CN; ++k) out[j * CN + k] = in[j * stripStep + k];
    }
  }
}

/// The half turn: turned pixel (x, y) is the block average at source row
/// H - 1 - y and column W - 1 - x, so each turned row is one source row's
/// averages read backwards.
template <int CN>
void HalfTurn(const TurnJob& job, std::vector<uint8_t>& strip) {
  const PixelView& source = job.source;
  const SourceRect rect = SourceRectOf(job);
  const int n = job.window.width;
  // One spare byte: the last 3-byte pixel is read as 4.
  if (strip.size() < static_cast<size_t>(n) * CN + 1) strip.resize(static_cast<size_t>(n) * CN + 1);
  for (int y = 0; y < job.window.height; ++y) {
    AverageRow<CN>(source, source.height - 1 - (job.window.y + y), rect.left, rect.right,
                   strip.data());
    uint8_t* out = job.destination + static_cast<size_t>(y) * job.destinationStep;
    const uint8_t* in = strip.data() + static_cast<size_t>(n - 1) * CN;
    int x = 0;
    if (CN == 1 && kWords) {
      for (; x + 8 <= n; x += 8) {
        uint64_t word;
        std::memcpy(&word, in - x - 7, 8);
        word = __builtin_bswap64(word);
        std::memcpy(out + x, &word, 8);
      }
    }
    if (CN == 3) {
      for (; x + 4 < n; x += 4) {  // four at a time: four independent copies
        for (int k = 0; k < 4; ++k) CopyFour(out + (x + k) * 3, in - (x + k) * 3);
      }
      for (; x + 1 < n; ++x) CopyFour(out + x * 3, in - x * 3);
    }
    for (; x < n; ++x)
      for (int k = 0; k < CN; ++k) out[x * CN + k] = in[k - x * CN];
  }
}

template <int CN>
void TurnOf(const TurnJob& job, std::vector<uint8_t>& strip) {
  if (job.turn == Turn::kHalf) {
    HalfTurn<CN>(job, strip);
  } else {
    QuarterTurn<CN>(job, strip);
  }
}

}  // namespace

void TurnPlain(const TurnJob& job, std::vector<uint8_t>& strip) {
  if (job.source.channels == 3) {
    TurnOf<3>(job, strip);
  } else {
    TurnOf<1>(job, strip);
  }
}

}  // namespace vessaro
