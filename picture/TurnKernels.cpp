// SPDX-License-Identifier: LGPL-2.1-or-later
// The SIMD kernels of the exact turns (PictureTurn.h), compiled once for each
// instruction set Highway targets (foreach_target) and chosen at the first
// call (HWY_DYNAMIC_DISPATCH); the plain-C++ targets run TurnPlain.
//
// A quarter turn goes in tiles of 16 source rows by one vector of source
// columns. The block averages of the tile's rows are made in registers, from
// two loads of each source row (the pixel and its right neighbour), and the
// tile is transposed in registers: within each 16-byte block of the vector,
// so that every block becomes 16 bytes of one turned row, stored straight
// into the picture. Pixels of 3 bytes are spread to 4 for the transposition
// (4 x 4 per block) and packed again on the way out, 16 source rows making
// 48 bytes of a turned row. A half turn reverses one row of averages a vector
// at a time.
//
// Every tile lies inside the window: where the window's size is not a
// multiple of the tile's, the last tile of a row or column is moved back to
// end at the window's edge and writes some pixels twice. The border is
// replicated as the sampler does: below the last source row the last row is
// read again, and at the last column the right neighbour is the pixel itself.
// Loads may read past the end of a source row into the next one (the rows are
// one block); the last row is read from a copy with room after it.
#include <algorithm>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "TurnKernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "TurnJob.h"

HWY_BEFORE_NAMESPACE();
namespace vessaro {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128

void TurnExact(const TurnJob& job, std::vector<uint8_t>& scratch) { TurnPlain(job, scratch); }

#else

namespace hn = hwy::HWY_NAMESPACE;

constexpr int kTileRows = 16;    // source rows of a quarter turn's tile: 16 bytes of a turned row
constexpr uint8_t kZero = 0x80;  // a table entry that gives a zero byte
constexpr int kTilesDown = 4;    // tiles done down the source rows before moving along them

/// The source rows: the last one from its copy, and any row below it as the
/// last (the border replicated).
struct SourceRows {
  const uint8_t* data;
  size_t step;
  int last;
  const uint8_t* lastCopy;

  const uint8_t* Row(int row) const {
    return row >= last ? lastCopy : data + static_cast<size_t>(row) * step;
  }
};

/// A row's pixels and their right neighbours: (a + b + 1) >> 1 and a ^ b.
template <class D>
struct PairMeans {
  hn::Vec<D> mean;
  hn::Vec<D> odd;
};

/// PairMeans of the vector at `at`; `lastColumn`: the vector's last pixel
/// (the bytes of `lastPixel`) is the source's last column, its own neighbour.
template <class D>
HWY_INLINE PairMeans<D> MeansAt(D d, const uint8_t* at, int pixelBytes, bool lastColumn,
                                hn::Mask<D> lastPixel) {
  const hn::Vec<D> a = hn::LoadU(d, at);
  hn::Vec<D> b = hn::LoadU(d, at + pixelBytes);
  if (lastColumn) b = hn::IfThenElse(lastPixel, a, b);
  return {hn::AverageRound(a, b), hn::Xor(a, b)};
}

/// The block averages (a + b + c + d + 2) >> 2 of two rows' PairMeans, in
/// bytes: with p = (a + b + 1) >> 1 and q = (c + d + 1) >> 1, the rounded
/// mean of p and q is one too high exactly when p + q is odd and a + b or
/// c + d was odd.
template <class D>
HWY_INLINE hn::Vec<D> BlockAverage(D d, const PairMeans<D>& top, const PairMeans<D>& bottom) {
  const hn::Vec<D> high =
      hn::And(hn::And(hn::Xor(top.mean, bottom.mean), hn::Or(top.odd, bottom.odd)), hn::Set(d, 1));
  return hn::Sub(hn::AverageRound(top.mean, bottom.mean), high);
}

/// Transposes the 16 x 16 bytes of every block of `rows`: four rounds of
/// interleaving rows i and i + 8 rotate the bits of each byte's (row, column)
/// index by one, and four rotations swap row and column.
template <class D>
HWY_INLINE void Transpose16(D d, hn::Vec<D> rows[16]) {
  HWY_UNROLL(4)
  for (int round = 0; round < 4; ++round) {
    hn::Vec<D> next[16];
    HWY_UNROLL(8)
    for (int i = 0; i < 8; ++i) {
      next[2 * i] = hn::InterleaveLower(d, rows[i], rows[i + 8]);
      next[2 * i + 1] = hn::InterleaveUpper(d, rows[i], rows[i + 8]);
    }
    HWY_UNROLL(16)
    for (int i = 0; i < 16; ++i) rows[i] = next[i];
  }
}

/// Transposes the 4 x 4 pixels of 4 bytes in every block of `rows` into `out`.
template <class D32>
HWY_INLINE void Transpose4(D32 d32, const hn::Vec<D32> rows[4], hn::Vec<D32> out[4]) {
  const hn::Repartition<uint64_t, D32> d64;
  const auto t0 = hn::BitCast(d64, hn::InterleaveLower(d32, rows[0], rows[1]));
  const auto t1 = hn::BitCast(d64, hn::InterleaveUpper(d32, rows[0], rows[1]));
  const auto t2 = hn::BitCast(d64, hn::InterleaveLower(d32, rows[2], rows[3]));
  const auto t3 = hn::BitCast(d64, hn::InterleaveUpper(d32, rows[2], rows[3]));
  out[0] = hn::BitCast(d32, hn::InterleaveLower(d64, t0, t2));
  out[1] = hn::BitCast(d32, hn::InterleaveUpper(d64, t0, t2));
  out[2] = hn::BitCast(d32, hn::InterleaveLower(d64, t1, t3));
  out[3] = hn::BitCast(d32, hn::InterleaveUpper(d64, t1, t3));
}

/// Stores block b of `v` (16 bytes) at to + b * blockStep, for every block.
template <class D>
HWY_INLINE void StoreBlocks(D d, hn::Vec<D> v, uint8_t* to, ptrdiff_t blockStep) {
  if constexpr (hn::MaxLanes(D()) <= 16) {
    hn::StoreU(v, d, to);
  } else {
    const hn::Half<D> half;
    StoreBlocks(half, hn::LowerHalf(half, v), to, blockStep);
    StoreBlocks(half, hn::UpperHalf(half, v),
                to + static_cast<ptrdiff_t>(hn::MaxLanes(half) / 16) * blockStep, blockStep);
  }
}

/// Pixels of 3 bytes, 4 per block (bytes 12b.. of `packed` for block b),
/// spread to one pixel per 32-bit lane, the fourth byte zero.
template <class D>
HWY_INLINE hn::Vec<hn::Repartition<uint32_t, D> > Spread(D d, hn::Vec<D> packed) {
  const hn::Repartition<uint32_t, D> d32;
  alignas(16) static constexpr uint8_t kSpread[16] = {0, 1, 2, kZero, 3, 4,  5,  kZero,
                                                      6, 7, 8, kZero, 9, 10, 11, kZero};
  if constexpr (hn::MaxLanes(D()) > 16) {
    // Block b takes the 32-bit lanes 3b to 3b + 3, which hold bytes 12b on.
    alignas(64) static constexpr int32_t kBlocks[16] = {0, 1, 2, 3, 3, 4,  5,  6,
                                                        6, 7, 8, 9, 9, 10, 11, 12};
    packed = hn::BitCast(
        d, hn::TableLookupLanes(hn::BitCast(d32, packed), hn::SetTableIndices(d32, kBlocks)));
  }
  return hn::BitCast(d32, hn::TableLookupBytesOr0(packed, hn::LoadDup128(d, kSpread)));
}

/// The inverse of Spread: the pixels of `spread` packed to 3 bytes each from
/// byte 0 on; the last quarter of the vector holds nothing.
template <class D>
HWY_INLINE hn::Vec<D> Pack(D d, hn::Vec<hn::Repartition<uint32_t, D> > spread) {
  const hn::Repartition<uint32_t, D> d32;
  alignas(16) static constexpr uint8_t kPack[16] = {0,  1,  2,  4,  5,     6,     8,     9,
                                                    10, 12, 13, 14, kZero, kZero, kZero, kZero};
  hn::Vec<D> packed = hn::TableLookupBytesOr0(hn::BitCast(d, spread), hn::LoadDup128(d, kPack));
  if constexpr (hn::MaxLanes(D()) == 32) {
    alignas(32) static constexpr int32_t kJoin[8] = {0, 1, 2, 4, 5, 6, 7, 7};
    packed = hn::BitCast(
        d, hn::TableLookupLanes(hn::BitCast(d32, packed), hn::SetTableIndices(d32, kJoin)));
  } else if constexpr (hn::MaxLanes(D()) == 64) {
    alignas(64) static constexpr int32_t kJoin[16] = {0,  1,  2,  4,  5,  6,  8,  9,
                                                      10, 12, 13, 14, 15, 15, 15, 15};
    packed = hn::BitCast(
        d, hn::TableLookupLanes(hn::BitCast(d32, packed), hn::SetTableIndices(d32, kJoin)));
  }
  return packed;
}

/// Where turned row `y` (in the picture) starts in the window.
HWY_INLINE uint8_t* TurnedRow(const TurnJob& job, int y) {
  return job.destination + static_cast<size_t>(y - job.window.y) * job.destinationStep;
}

/// Where a quarter turn's tiles go. The turned row of source column c is row
/// c clockwise and W - 1 - c anticlockwise: it starts `columnStep` bytes
/// after the one of column c - 1. A tile of source rows r0 to r0 + 15 fills
/// 16 turned columns from H - 16 - r0 clockwise, from r0 anticlockwise.
template <bool kClockwise>
struct QuarterLayout {
  const TurnJob& job;
  ptrdiff_t columnStep = kClockwise ? static_cast<ptrdiff_t>(job.destinationStep)
                                    : -static_cast<ptrdiff_t>(job.destinationStep);

  /// The start of the turned row of source column `c`, at the first turned
  /// column of the tile at source row `r0`, pixels of `pixelBytes`.
  uint8_t* At(int c, int r0, int pixelBytes) const {
    const int y = (kClockwise ? c : job.source.width - 1 - c) - job.window.y;
    const int x = (kClockwise ? job.source.height - kTileRows - r0 : r0) - job.window.x;
    return job.destination +
           static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(job.destinationStep) +
           static_cast<ptrdiff_t>(x) * pixelBytes;
  }
};

/// One tile of a quarter turn, as ForEachTile hands it out.
struct Tile {
  int c0;                        ///< its first source column
  int r0;                        ///< its first source row
  const uint8_t* const* source;  ///< its source rows and the one below
  int down;                      ///< which of the band's tiles down it is, from 0
  int next;                      ///< the first source column of the next band; -1: none
};

/// Calls tile(Tile) for the tiles of `columns` x kTileRows that cover `rect`;
/// the last tile of each way ends at the edge. The tiles go kTilesDown at a
/// time down the source rows (a band), then along them: each turned row gets
/// whole cache lines (16 source rows give 16 of its bytes at 1 byte a pixel)
/// before the tiles move on, whatever the distance between turned rows.
template <class Body>
HWY_INLINE void ForEachTile(const SourceRect& rect, const SourceRows& rows, int columns,
                            const Body& body) {
  for (int top = rect.top;; top += kTilesDown * kTileRows) {
    int tops[kTilesDown];  // the first source row of each tile down
    const uint8_t* source[kTilesDown][kTileRows + 1];
    int down = 0;
    for (; down < kTilesDown; ++down) {
      tops[down] = std::min(top + down * kTileRows, rect.bottom - kTileRows);
      for (int i = 0; i <= kTileRows; ++i) source[down][i] = rows.Row(tops[down] + i);
      if (tops[down] + kTileRows >= rect.bottom) {
        ++down;
        break;
      }
    }
    for (int left = rect.left;; left += columns) {
      const int c0 = std::min(left, rect.right - columns);
      const int next =
          c0 + columns < rect.right ? std::min(c0 + columns, rect.right - columns) : -1;
      for (int t = 0; t < down; ++t) body(Tile{c0, tops[t], source[t], t, next});
      if (next < 0) break;
    }
    if (tops[down - 1] + kTileRows >= rect.bottom) break;
  }
}

/// While the tiles of a band go down, asks for the lines of the next band:
/// the source bytes it reads from the tile's rows (`bytes` from the band's
/// first), and the first line of each of the turned rows it writes
/// (`turnedRows`), a share of them per tile. Turned rows lie far apart, where
/// the processor would not fetch ahead by itself.
template <bool kClockwise>
HWY_INLINE void FetchNextBand(const QuarterLayout<kClockwise>& layout, const Tile& tile,
                              int pixelBytes, int bytes, int turnedRows) {
  if (tile.next < 0) return;
  const size_t from = static_cast<size_t>(tile.next) * pixelBytes;
  for (int i = 0; i <= kTileRows; ++i) {
    for (int at = 0; at < bytes; at += 64) __builtin_prefetch(tile.source[i] + from + at);
  }
  const int share = (turnedRows + kTilesDown - 1) / kTilesDown;
  uint8_t* const first = layout.At(tile.next, tile.r0, pixelBytes);
  const int end = std::min(turnedRows, (tile.down + 1) * share);
  for (int k = tile.down * share; k < end; ++k)
    __builtin_prefetch(first + k * layout.columnStep, 1);
}

/// The block averages of a tile's source rows (`tile.source`, from byte `at`
/// of each), in the order of its turned columns (the last source row first
/// clockwise), each laid out by `lay`. At the source's last column the last
/// pixel (the bytes of `lastPixel`) is its own neighbour.
template <bool kClockwise, class D, class V, class Lay>
HWY_INLINE void TileAverages(D d, const Tile& tile, size_t at, int pixelBytes, int pixels,
                             int width, hn::Mask<D> lastPixel, const Lay& lay,
                             V (&averages)[kTileRows]) {
  const bool lastColumn = tile.c0 + pixels == width;
  PairMeans<D> upper = MeansAt(d, tile.source[0] + at, pixelBytes, lastColumn, lastPixel);
  HWY_UNROLL(16)
  for (int i = 0; i < kTileRows; ++i) {
    const PairMeans<D> lower =
        MeansAt(d, tile.source[i + 1] + at, pixelBytes, lastColumn, lastPixel);
    averages[kClockwise ? kTileRows - 1 - i : i] = lay(BlockAverage(d, upper, lower));
    upper = lower;
  }
}

/// A quarter turn of 1-byte pixels: tiles of 16 source rows x one vector.
template <bool kClockwise, class D>
void QuarterTurn1(D d, const TurnJob& job, const SourceRect& rect, const SourceRows& rows) {
  constexpr int N = static_cast<int>(hn::MaxLanes(D()));
  const auto lastPixel = hn::Eq(hn::Iota(d, 0), hn::Set(d, N - 1));
  const QuarterLayout<kClockwise> layout{job};
  ForEachTile(rect, rows, N, [&](const Tile& t) {
    FetchNextBand(layout, t, 1, N + 1, N);
    hn::Vec<D> tile[kTileRows];  // row i: the tile's turned column i
    TileAverages<kClockwise>(
        d, t, static_cast<size_t>(t.c0), 1, N, job.source.width, lastPixel,
        [](hn::Vec<D> v) { return v; }, tile);
    Transpose16(d, tile);
    // Block b of tile[k]: source column c0 + 16b + k.
    uint8_t* const to = layout.At(t.c0, t.r0, 1);
    HWY_UNROLL(16)
    for (int k = 0; k < 16; ++k)
      StoreBlocks(d, tile[k], to + k * layout.columnStep, 16 * layout.columnStep);
  });
}

/// A quarter turn of 3-byte pixels: tiles of 16 source rows x 4 pixels per
/// block, each block spread, transposed as four 4 x 4 groups of rows, and
/// packed into the 48 bytes of a turned row.
template <bool kClockwise, class D>
void QuarterTurn3(D d, const TurnJob& job, const SourceRect& rect, const SourceRows& rows) {
  constexpr int N = static_cast<int>(hn::MaxLanes(D()));
  constexpr int kPixels = N / 4;  // pixels of a tile row: 4 per block
  const hn::Repartition<uint32_t, D> d32;
  using V32 = hn::Vec<decltype(d32)>;
  const auto lastPixel =
      hn::And(hn::Not(hn::FirstN(d, 3 * kPixels - 3)), hn::FirstN(d, 3 * kPixels));
  // Group g's 4 pixels (3 bytes in 4) become bytes 12g to 12g + 11 of the 48.
  alignas(16) static constexpr uint8_t kGroup0[16] = {0,  1,  2,  4,  5,     6,     8,     9,
                                                      10, 12, 13, 14, kZero, kZero, kZero, kZero};
  alignas(16) static constexpr uint8_t kGroup1Head[16] = {kZero, kZero, kZero, kZero, kZero, kZero,
                                                          kZero, kZero, kZero, kZero, kZero, kZero,
                                                          0,     1,     2,     4};
  alignas(16) static constexpr uint8_t kGroup1Tail[16] = {
      5, 6, 8, 9, 10, 12, 13, 14, kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero};
  alignas(16) static constexpr uint8_t kGroup2Head[16] = {
      kZero, kZero, kZero, kZero, kZero, kZero, kZero, kZero, 0, 1, 2, 4, 5, 6, 8, 9};
  alignas(16) static constexpr uint8_t kGroup2Tail[16] = {10,    12,    13,    14,    kZero, kZero,
                                                          kZero, kZero, kZero, kZero, kZero, kZero,
                                                          kZero, kZero, kZero, kZero};
  alignas(16) static constexpr uint8_t kGroup3[16] = {kZero, kZero, kZero, kZero, 0,  1,  2,  4,
                                                      5,     6,     8,     9,     10, 12, 13, 14};
  const auto group0 = hn::LoadDup128(d, kGroup0);
  const auto group1Head = hn::LoadDup128(d, kGroup1Head);
  const auto group1Tail = hn::LoadDup128(d, kGroup1Tail);
  const auto group2Head = hn::LoadDup128(d, kGroup2Head);
  const auto group2Tail = hn::LoadDup128(d, kGroup2Tail);
  const auto group3 = hn::LoadDup128(d, kGroup3);

  const QuarterLayout<kClockwise> layout{job};
  ForEachTile(rect, rows, kPixels, [&](const Tile& t) {
    FetchNextBand(layout, t, 3, N + 3, kPixels);
    V32 tile[kTileRows];  // row i: the tile's turned column i, one pixel per lane
    TileAverages<kClockwise>(
        d, t, static_cast<size_t>(t.c0) * 3, 3, kPixels, job.source.width, lastPixel,
        [&](hn::Vec<D> v) { return Spread(d, v); }, tile);
    // columns[g][l], block b: source column c0 + 4b + l at the tile's turned columns 4g on.
    V32 columns[4][4];
    HWY_UNROLL(4)
    for (int g = 0; g < 4; ++g) Transpose4(d32, tile + 4 * g, columns[g]);
    uint8_t* const to = layout.At(t.c0, t.r0, 3);
    HWY_UNROLL(4)
    for (int l = 0; l < 4; ++l) {
      const hn::Vec<D> g0 = hn::BitCast(d, columns[0][l]);
      const hn::Vec<D> g1 = hn::BitCast(d, columns[1][l]);
      const hn::Vec<D> g2 = hn::BitCast(d, columns[2][l]);
      const hn::Vec<D> g3 = hn::BitCast(d, columns[3][l]);
      const hn::Vec<D> bytes[3] = {
          hn::Or(hn::TableLookupBytesOr0(g0, group0), hn::TableLookupBytesOr0(g1, group1Head)),
          hn::Or(hn::TableLookupBytesOr0(g1, group1Tail), hn::TableLookupBytesOr0(g2, group2Head)),
          hn::Or(hn::TableLookupBytesOr0(g2, group2Tail), hn::TableLookupBytesOr0(g3, group3))};
      HWY_UNROLL(3)
      for (int part = 0; part < 3; ++part)
        StoreBlocks(d, bytes[part], to + l * layout.columnStep + 16 * part, 4 * layout.columnStep);
    }
  });
}

/// Calls chunk(top, bottom, lastColumn, turned, at) for the chunks of
/// `pixels` source columns of a half turn: source row by source row, each
/// from the right, so that its turned row is written from the left. `top`
/// and `bottom`: the chunk in the source row and the one below; `lastColumn`:
/// it ends at the source's last column; `turned + at`: its place in the
/// turned row. The last chunk of a row ends at the edge.
template <class Chunk>
HWY_INLINE void ForEachChunk(const TurnJob& job, const SourceRect& rect, const SourceRows& rows,
                             int pixels, int pixelBytes, const Chunk& chunk) {
  const int W = job.source.width;
  for (int r = rect.top; r < rect.bottom; ++r) {
    const uint8_t* top = rows.Row(r);
    const uint8_t* bottom = rows.Row(r + 1);
    uint8_t* turned = TurnedRow(job, job.source.height - 1 - r);
    for (int right = rect.right;; right -= pixels) {
      const int c0 = std::max(right - pixels, rect.left);
      const size_t from = static_cast<size_t>(c0) * pixelBytes;
      chunk(top + from, bottom + from, c0 + pixels == W, turned,
            static_cast<size_t>(W - c0 - pixels - job.window.x) * pixelBytes);
      if (c0 == rect.left) break;
    }
  }
}

/// A half turn of 1-byte pixels: each row of averages reversed a vector at a
/// time.
template <class D>
void HalfTurn1(D d, const TurnJob& job, const SourceRect& rect, const SourceRows& rows) {
  constexpr int N = static_cast<int>(hn::MaxLanes(D()));
  const auto lastPixel = hn::Eq(hn::Iota(d, 0), hn::Set(d, N - 1));
  alignas(16) static constexpr uint8_t kBackwards[16] = {15, 14, 13, 12, 11, 10, 9, 8,
                                                         7,  6,  5,  4,  3,  2,  1, 0};
  const auto backwards = hn::LoadDup128(d, kBackwards);
  ForEachChunk(
      job, rect, rows, N, 1,
      [&](const uint8_t* top, const uint8_t* bottom, bool lastColumn, uint8_t* turned, size_t at) {
        const hn::Vec<D> averages = BlockAverage(d, MeansAt(d, top, 1, lastColumn, lastPixel),
                                                 MeansAt(d, bottom, 1, lastColumn, lastPixel));
        hn::StoreU(hn::ReverseBlocks(d, hn::TableLookupBytes(averages, backwards)), d, turned + at);
      });
}

/// A half turn of 3-byte pixels with 16-byte vectors: 16 pixels at a time,
/// as three vectors of averages whose pixels are put in reverse order by
/// byte shuffles, each output byte from the one input vector that holds it.
template <class D>
void HalfTurn3By16(D d, const TurnJob& job, const SourceRect& rect, const SourceRows& rows) {
  static_assert(hn::MaxLanes(D()) == 16, "three 16-byte vectors hold 16 pixels");
  constexpr int kPixels = 16;
  const auto lastPixel = hn::Not(hn::FirstN(d, 13));  // pixel 15: bytes 13 to 15 of the third
  const auto none = hn::FirstN(d, 0);
  // Byte j of the turned 48 comes from byte 45 - 3 * (j / 3) + j % 3.
  alignas(16) static constexpr uint8_t k0From1[16] = {kZero, kZero, kZero, kZero, kZero, kZero,
                                                      kZero, kZero, kZero, kZero, kZero, kZero,
                                                      kZero, kZero, kZero, 14};
  alignas(16) static constexpr uint8_t k0From2[16] = {13, 14, 15, 10, 11, 12, 7, 8,
                                                      9,  4,  5,  6,  1,  2,  3, kZero};
  alignas(16) static constexpr uint8_t k1From0[16] = {kZero, kZero, kZero, kZero, kZero, kZero,
                                                      kZero, kZero, kZero, kZero, kZero, kZero,
                                                      kZero, kZero, 15,    kZero};
  alignas(16) static constexpr uint8_t k1From1[16] = {15, kZero, 11, 12, 13, 8, 9,     10,
                                                      5,  6,     7,  2,  3,  4, kZero, 0};
  alignas(16) static constexpr uint8_t k1From2[16] = {kZero, 0,     kZero, kZero, kZero, kZero,
                                                      kZero, kZero, kZero, kZero, kZero, kZero,
                                                      kZero, kZero, kZero, kZero};
  alignas(16) static constexpr uint8_t k2From0[16] = {kZero, 12, 13, 14, 9, 10, 11, 6,
                                                      7,     8,  3,  4,  5, 0,  1,  2};
  alignas(16) static constexpr uint8_t k2From1[16] = {1,     kZero, kZero, kZero, kZero, kZero,
                                                      kZero, kZero, kZero, kZero, kZero, kZero,
                                                      kZero, kZero, kZero, kZero};
  const auto from01 = hn::Load(d, k0From1), from02 = hn::Load(d, k0From2);
  const auto from10 = hn::Load(d, k1From0), from11 = hn::Load(d, k1From1);
  const auto from12 = hn::Load(d, k1From2), from20 = hn::Load(d, k2From0);
  const auto from21 = hn::Load(d, k2From1);
  ForEachChunk(job, rect, rows, kPixels, 3,
               [&](const uint8_t* top, const uint8_t* bottom, bool lastColumn, uint8_t* turned,
                   size_t offset) {
                 uint8_t* const at = turned + offset;
                 hn::Vec<D> a[3];
                 for (int m = 0; m < 3; ++m) {
                   const auto mask = m == 2 ? lastPixel : none;
                   a[m] = BlockAverage(d, MeansAt(d, top + 16 * m, 3, lastColumn, mask),
                                       MeansAt(d, bottom + 16 * m, 3, lastColumn, mask));
                 }
                 hn::StoreU(hn::Or(hn::TableLookupBytesOr0(a[1], from01),
                                   hn::TableLookupBytesOr0(a[2], from02)),
                            d, at);
                 hn::StoreU(hn::Or(hn::Or(hn::TableLookupBytesOr0(a[0], from10),
                                          hn::TableLookupBytesOr0(a[1], from11)),
                                   hn::TableLookupBytesOr0(a[2], from12)),
                            d, at + 16);
                 hn::StoreU(hn::Or(hn::TableLookupBytesOr0(a[0], from20),
                                   hn::TableLookupBytesOr0(a[1], from21)),
                            d, at + 32);
               });
}

/// A half turn of 3-byte pixels: as HalfTurn1, 4 pixels per block, spread to
/// be reversed. A vector's store writes a quarter more than its pixels; the
/// vector further right writes over that, and the last one of a row is
/// stored through a copy.
template <class D>
void HalfTurn3(D d, const TurnJob& job, const SourceRect& rect, const SourceRows& rows) {
  constexpr int N = static_cast<int>(hn::MaxLanes(D()));
  constexpr int kPixels = N / 4;
  const hn::Repartition<uint32_t, D> d32;
  const size_t rowBytes = static_cast<size_t>(job.window.width) * 3;
  if constexpr (N == 16) {
    if (rect.right - rect.left >= 16) return HalfTurn3By16(d, job, rect, rows);
  }
  const auto lastPixel =
      hn::And(hn::Not(hn::FirstN(d, 3 * kPixels - 3)), hn::FirstN(d, 3 * kPixels));
  ForEachChunk(
      job, rect, rows, kPixels, 3,
      [&](const uint8_t* top, const uint8_t* bottom, bool lastColumn, uint8_t* turned, size_t at) {
        const hn::Vec<D> averages = BlockAverage(d, MeansAt(d, top, 3, lastColumn, lastPixel),
                                                 MeansAt(d, bottom, 3, lastColumn, lastPixel));
        const hn::Vec<D> pixels = Pack(d, hn::Reverse(d32, Spread(d, averages)));
        if (at + N <= rowBytes) {
          hn::StoreU(pixels, d, turned + at);
        } else {
          uint8_t bytes[N];
          hn::StoreU(pixels, d, bytes);
          std::memcpy(turned + at, bytes, 3 * kPixels);
        }
      });
}

template <class D>
void TurnWith(D d, const TurnJob& job, const SourceRect& rect, const SourceRows& rows) {
  const bool three = job.source.channels == 3;
  switch (job.turn) {
    case Turn::kClockwise:
      return three ? QuarterTurn3<true>(d, job, rect, rows)
                   : QuarterTurn1<true>(d, job, rect, rows);
    case Turn::kAnticlockwise:
      return three ? QuarterTurn3<false>(d, job, rect, rows)
                   : QuarterTurn1<false>(d, job, rect, rows);
    case Turn::kHalf:
      return three ? HalfTurn3(d, job, rect, rows) : HalfTurn1(d, job, rect, rows);
  }
}

void TurnExact(const TurnJob& job, std::vector<uint8_t>& scratch) {
  const PixelView& source = job.source;
  const SourceRect rect = SourceRectOf(job);
  const hn::ScalableTag<uint8_t> full;
  const hn::Full128<uint8_t> narrow;
  // Pixels of one tile row: a vector of 1-byte pixels, 4 per block of 3-byte ones.
  const auto pixelsOf = [&](size_t lanes) {
    return static_cast<int>(source.channels == 3 ? lanes / 4 : lanes);
  };
  const int columns = rect.right - rect.left;
  const bool quarter = job.turn != Turn::kHalf;
  if ((quarter && rect.bottom - rect.top < kTileRows) || columns < pixelsOf(16)) {
    TurnPlain(job, scratch);
    return;
  }
  const size_t rowBytes = static_cast<size_t>(source.width) * source.channels;
  if (scratch.size() < rowBytes + HWY_MAX_BYTES) scratch.resize(rowBytes + HWY_MAX_BYTES);
  std::memcpy(scratch.data(), source.data + static_cast<size_t>(source.height - 1) * source.step,
              rowBytes);
  const SourceRows rows{source.data, source.step, source.height - 1, scratch.data()};
  if (columns >= pixelsOf(hn::Lanes(full))) {
    TurnWith(full, job, rect, rows);
  } else {
    TurnWith(narrow, job, rect, rows);
  }
}

#endif  // HWY_TARGET

int64_t TurnTarget() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace vessaro
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vessaro {

HWY_EXPORT(TurnExact);
HWY_EXPORT(TurnTarget);

void TurnSimd(const TurnJob& job, std::vector<uint8_t>& scratch) {
  HWY_DYNAMIC_DISPATCH(TurnExact)(job, scratch);
}

int64_t TurnSimdTarget() { return HWY_DYNAMIC_DISPATCH(TurnTarget)(); }

}  // namespace vessaro
#endif
