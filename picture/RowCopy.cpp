// SPDX-License-Identifier: LGPL-2.1-or-later
#include "RowCopy.h"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VESSARO_ROW_COPY_X86 1
#endif

namespace vessaro {
namespace {

using RowCopier = void (*)(const uint8_t* source, uint8_t* destination, size_t bytes);

void CopyRowMemcpy(const uint8_t* source, uint8_t* destination, size_t bytes) {
  std::memcpy(destination, source, bytes);
}

#if VESSARO_ROW_COPY_X86
// Both copies take four vectors a round, then single vectors, then the last
// bytes as one vector that overlaps the previous one, so that nothing is
// written past the row (the padding after it belongs to the picture).

__attribute__((target("sse2"))) void CopyRowSse2(const uint8_t* source, uint8_t* destination,
                                                 size_t bytes) {
  if (bytes < 16) return CopyRowMemcpy(source, destination, bytes);
  using V = __m128i;
  size_t i = 0;
  for (; i + 64 <= bytes; i += 64) {
    const V a = _mm_loadu_si128(reinterpret_cast<const V*>(source + i));
    const V b = _mm_loadu_si128(reinterpret_cast<const V*>(source + i + 16));
    const V c = _mm_loadu_si128(reinterpret_cast<const V*>(source + i + 32));
    const V d = _mm_loadu_si128(reinterpret_cast<const V*>(source + i + 48));
    _mm_storeu_si128(reinterpret_cast<V*>(destination + i), a);
    _mm_storeu_si128(reinterpret_cast<V*>(destination + i + 16), b);
    _mm_storeu_si128(reinterpret_cast<V*>(destination + i + 32), c);
    _mm_storeu_si128(reinterpret_cast<V*>(destination + i + 48), d);
  }
  for (; i + 16 <= bytes; i += 16)
    _mm_storeu_si128(reinterpret_cast<V*>(destination + i),
                     _mm_loadu_si128(reinterpret_cast<const V*>(source + i)));
  if (i < bytes)
    _mm_storeu_si128(reinterpret_cast<V*>(destination + bytes - 16),
                     _mm_loadu_si128(reinterpret_cast<const V*>(source + bytes - 16)));
}

__attribute__((target("avx2"))) void CopyRowAvx2(const uint8_t* source, uint8_t* destination,
                                                 size_t bytes) {
  if (bytes < 32) return CopyRowSse2(source, destination, bytes);
  using V = __m256i;
  size_t i = 0;
  for (; i + 128 <= bytes; i += 128) {
    const V a = _mm256_loadu_si256(reinterpret_cast<const V*>(source + i));
    const V b = _mm256_loadu_si256(reinterpret_cast<const V*>(source + i + 32));
    const V c = _mm256_loadu_si256(reinterpret_cast<const V*>(source + i + 64));
    const V d = _mm256_loadu_si256(reinterpret_cast<const V*>(source + i + 96));
    _mm256_storeu_si256(reinterpret_cast<V*>(destination + i), a);
    _mm256_storeu_si256(reinterpret_cast<V*>(destination + i + 32), b);
    _mm256_storeu_si256(reinterpret_cast<V*>(destination + i + 64), c);
    _mm256_storeu_si256(reinterpret_cast<V*>(destination + i + 96), d);
  }
  for (; i + 32 <= bytes; i += 32)
    _mm256_storeu_si256(reinterpret_cast<V*>(destination + i),
                        _mm256_loadu_si256(reinterpret_cast<const V*>(source + i)));
  if (i < bytes)
    _mm256_storeu_si256(reinterpret_cast<V*>(destination + bytes - 32),
                        _mm256_loadu_si256(reinterpret_cast<const V*>(source + bytes - 32)));
}
#endif

RowCopier CopierOf(RowCopyKind kind) {
  switch (kind) {
#if VESSARO_ROW_COPY_X86
    case RowCopyKind::kAvx2:
      return CopyRowAvx2;
    case RowCopyKind::kSse2:
      return CopyRowSse2;
#endif
    default:
      return CopyRowMemcpy;
  }
}

RowCopyKind WidestSupported() {
  for (RowCopyKind kind : {RowCopyKind::kAvx2, RowCopyKind::kSse2})
    if (RowCopySupported(kind)) return kind;
  return RowCopyKind::kMemcpy;
}

}  // namespace

bool RowCopySupported(RowCopyKind kind) {
  switch (kind) {
#if VESSARO_ROW_COPY_X86
    case RowCopyKind::kAvx2:
      return __builtin_cpu_supports("avx2");
    case RowCopyKind::kSse2:
      return __builtin_cpu_supports("sse2");
#endif
    case RowCopyKind::kMemcpy:
      return true;
    default:
      return false;
  }
}

void CopyRowsWith(RowCopyKind kind, const uint8_t* source, size_t sourceStep,
                  uint8_t* destination, size_t destinationStep, size_t rowBytes, size_t rows) {
  const RowCopier copyRow = CopierOf(kind);
  for (size_t row = 0; row < rows; ++row)
    copyRow(source + row * sourceStep, destination + row * destinationStep, rowBytes);
}

void CopyRows(const uint8_t* source, size_t sourceStep, uint8_t* destination,
              size_t destinationStep, size_t rowBytes, size_t rows) {
  if (rowBytes == sourceStep && rowBytes == destinationStep) {
    // Whole rows on both sides are one block, which memcpy copies fastest.
    std::memcpy(destination, source, rowBytes * rows);
    return;
  }
  static const RowCopyKind widest = WidestSupported();
  CopyRowsWith(widest, source, sourceStep, destination, destinationStep, rowBytes, rows);
}

}  // namespace vessaro
