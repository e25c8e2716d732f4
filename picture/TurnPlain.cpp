// SPDX-License-Identifier: LGPL-2.1-or-later
// The plain path of the exact turns: portable C++, for processors without an
// instruction set the kernels were built for, and for windows narrower than
// the kernels' tiles. Source rows are averaged a strip at a time (loops the
// compiler vectorizes for the baseline; CMakeLists.txt builds this file with
// -O3), then the strip is laid out turned: 16 x 16 bytes at a time in the
// compiler's generic vectors, 3-byte pixels as 4-byte words whose last byte
// the next pixel overwrites.
#include <algorithm>
#include <cstring>

#include "TurnJob.h"

namespace vessaro {
namespace {

// Source rows averaged at a time for a quarter turn: each turned row then
// gets this many pixels at once, a whole cache line of 1-byte pixels.
template <int CN>
constexpr int kStripRows = CN == 1 ? 64 : 16;

/// Copies one 3-byte pixel and the byte after it.
inline void CopyFour(uint8_t* to, const uint8_t* from) {
  uint32_t bytes;
  std::memcpy(&bytes, from, sizeof bytes);
  std::memcpy(to, &bytes, sizeof bytes);
}

#if defined(__GNUC__)
// GCC's and Clang's generic vectors: 16 bytes as one value, which the compiler
// keeps in whatever vector registers the processor has (SSE2, NEON, ...) or
// in plain ones.
constexpr bool kVectors = true;
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

/// Transposes 16 x 16 bytes: four rounds of interleaving rows i and i + 8
/// rotate the bits of each byte's (row, column) index by one, and four
/// rotations swap row and column.
inline void Transpose16(Bytes16 rows[16]) {
#pragma GCC unroll 4
  for (int round = 0; round < 4; ++round) {
    Bytes16 next[16];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      next[2 * i] = __builtin_shufflevector(rows[i], rows[i + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20,
                                            5, 21, 6, 22, 7, 23);
      next[2 * i + 1] = __builtin_shufflevector(rows[i], rows[i + 8], 8, 24, 9, 25, 10, 26, 11, 27,
                                                12, 28, 13, 29, 14, 30, 15, 31);
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) rows[i] = next[i];
  }
}

typedef uint32_t Words4 __attribute__((vector_size(16)));
typedef uint16_t Halves8 __attribute__((vector_size(16)));

/// Reverses 16 bytes: the four 32-bit words, their two halves, and the two
/// bytes of each half (a shuffle and shifts every vector unit has).
inline Bytes16 Backwards(Bytes16 bytes) {
  Words4 words;
  std::memcpy(&words, &bytes, 16);
  words = __builtin_shufflevector(words, words, 3, 2, 1, 0);
  words = (words << 16) | (words >> 16);
  Halves8 halves;
  std::memcpy(&halves, &words, 16);
  halves = (halves << 8) | (halves >> 8);
  std::memcpy(&bytes, &halves, 16);
  return bytes;
}
#else
constexpr bool kVectors = false;
struct Bytes16 {
  uint8_t bytes[16];
};
inline void Transpose16(Bytes16*) {}
inline Bytes16 Backwards(Bytes16 bytes) { return bytes; }
#endif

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
/// anticlockwise. The window's columns go kStripRows<CN> at a time: their source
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
  if (strip.size() < stripStep * kStripRows<CN> + 1) strip.resize(stripStep * kStripRows<CN> + 1);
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

  for (int xb = 0; xb < job.window.width; xb += kStripRows<CN>) {
    const int n = std::min(kStripRows<CN>, job.window.width - xb);
    for (int j = 0; j < n; ++j) {
      const int x = job.window.x + xb + j;
      AverageRow<CN>(source, clockwise ? source.height - 1 - x : x, rect.left, rect.right,
                     strip.data() + j * stripStep);
    }
    int i = 0;
    if (CN == 1 && kVectors) {
      for (; i + 16 <= columns; i += 16) {
        uint8_t* outs[16];
        for (int t = 0; t < 16; ++t) outs[t] = rowOf(i + t, xb);
        const uint8_t* in = strip.data() + i;
        int j = 0;
        for (; j + 16 <= n; j += 16) {
          Bytes16 rows[16];
          for (int t = 0; t < 16; ++t) std::memcpy(&rows[t], in + (j + t) * stripStep, 16);
          Transpose16(rows);
          for (int t = 0; t < 16; ++t) std::memcpy(outs[t] + j, &rows[t], 16);
        }
        for (; j < n; ++j)
          for (int t = 0; t < 16; ++t) outs[t][j] = in[j * stripStep + t];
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
    if (CN == 1 && kVectors) {
      for (; x + 16 <= n; x += 16) {
        Bytes16 bytes;
        std::memcpy(&bytes, in - x - 15, 16);
        bytes = Backwards(bytes);
        std::memcpy(out + x, &bytes, 16);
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
