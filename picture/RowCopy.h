// SPDX-License-Identifier: LGPL-2.1-or-later
// Copying a window of a picture row by row at the speed of one block copy.
//
// glibc's memcpy is tuned for single blocks; a window's rows are short (a few
// hundred to a few thousand bytes) and start at odd offsets, where its
// string-instruction path (rows of 2 KiB and more) runs well below memory
// speed. CopyRows copies each row with plain unaligned vector loads and
// stores, the widest this processor runs (SimdTargets.h: chosen at the first
// call), which keep that speed whatever the offsets.
//
// Threads: any; the only state is the choice of instruction set, made once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vessaro {

/// Copies `rows` rows of `rowBytes` bytes from `source` (rows `sourceStep`
/// bytes apart) to `destination` (rows `destinationStep` apart). The areas
/// must not overlap. Rows with no gap on either side go as one block.
void CopyRows(const uint8_t* source, size_t sourceStep, uint8_t* destination,
              size_t destinationStep, size_t rowBytes, size_t rows);

}  // namespace vessaro
