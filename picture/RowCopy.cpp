// SPDX-License-Identifier: LGPL-2.1-or-later
// Compiled once for each instruction set Highway targets, as the turns are
// (TurnKernels.cpp); the plain-C++ targets copy each row with memcpy.
#include "RowCopy.h"

#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "RowCopy.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace vessaro {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128

void CopyRowsOf(const uint8_t* source, size_t sourceStep, uint8_t* destination,
                size_t destinationStep, size_t rowBytes, size_t rows) {
  for (size_t row = 0; row < rows; ++row)
    std::memcpy(destination + row * destinationStep, source + row * sourceStep, rowBytes);
}

#else

namespace hn = hwy::HWY_NAMESPACE;

/// One row: four vectors a round, then single vectors, then the last bytes as
/// one vector that overlaps the previous one, so that nothing is written past
/// the row (the padding after it belongs to the picture). Rows shorter than
/// a vector go in 16-byte vectors, or through memcpy.
template <class D>
HWY_INLINE void CopyRow(D d, const uint8_t* source, uint8_t* destination, size_t bytes) {
  constexpr size_t N = hn::MaxLanes(D());
  if (bytes < N) {
    if constexpr (N > 16) {
      CopyRow(hn::Full128<uint8_t>(), source, destination, bytes);
    } else {
      std::memcpy(destination, source, bytes);
    }
    return;
  }
  size_t i = 0;
  for (; i + 4 * N <= bytes; i += 4 * N) {
    const auto a = hn::LoadU(d, source + i);
    const auto b = hn::LoadU(d, source + i + N);
    const auto c = hn::LoadU(d, source + i + 2 * N);
    const auto e = hn::LoadU(d, source + i + 3 * N);
    hn::StoreU(a, d, destination + i);
    hn::StoreU(b, d, destination + i + N);
    hn::StoreU(c, d, destination + i + 2 * N);
    hn::StoreU(e, d, destination + i + 3 * N);
  }
  for (; i + N <= bytes; i += N) hn::StoreU(hn::LoadU(d, source + i), d, destination + i);
  if (i < bytes) hn::StoreU(hn::LoadU(d, source + bytes - N), d, destination + bytes - N);
}

void CopyRowsOf(const uint8_t* source, size_t sourceStep, uint8_t* destination,
                size_t destinationStep, size_t rowBytes, size_t rows) {
  const hn::ScalableTag<uint8_t> d;
  for (size_t row = 0; row < rows; ++row)
    CopyRow(d, source + row * sourceStep, destination + row * destinationStep, rowBytes);
}

#endif  // HWY_TARGET

}  // namespace HWY_NAMESPACE
}  // namespace vessaro
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vessaro {

HWY_EXPORT(CopyRowsOf);

void CopyRows(const uint8_t* source, size_t sourceStep, uint8_t* destination,
              size_t destinationStep, size_t rowBytes, size_t rows) {
  if (rowBytes == sourceStep && rowBytes == destinationStep) {
    // Whole rows on both sides are one block, which memcpy copies fastest.
    std::memcpy(destination, source, rowBytes * rows);
    return;
  }
  HWY_DYNAMIC_DISPATCH(CopyRowsOf)
  (source, sourceStep, destination, destinationStep, rowBytes, rows);
}

}  // namespace vessaro
#endif
