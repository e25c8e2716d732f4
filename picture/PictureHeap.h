// SPDX-License-Identifier: LGPL-2.1-or-later
// Keeps the pictures a host releases after each call in the heap, so that the
// next call reuses their pages instead of faulting in fresh ones.
//
// glibc serves a block from fresh pages (mmap) when it is larger than its mmap
// threshold, and gives the top of the heap back to the kernel when more than
// its trim threshold lies free there. Both start low (128 KiB) and rise only
// when the process frees a block served by mmap: the threshold becomes that
// block's size, the trim threshold twice that (mallopt(3), "dynamic mmap
// threshold"). A host that releases four pictures of a megabyte after each
// call therefore pays a page fault per 4 KiB on every call, or not, depending
// on what it freed before.
//
// The library settles this once: it asks for one block of 1.5 times the bytes
// of one picture call and frees it at once (no page of it is touched), as if
// the host had freed such a block. glibc then serves pictures of that size
// from the heap and keeps up to three times one call's bytes free at its top.
// Nothing else is changed, and nothing is ever lowered:
//  - a block that small comes from the heap when the threshold is higher
//    already, and then changes nothing;
//  - a host that set any of M_MMAP_THRESHOLD, M_TRIM_THRESHOLD, M_TOP_PAD or
//    M_MMAP_MAX with mallopt (or the matching MALLOC_*_ environment
//    variables) has turned glibc's adjustment off: its settings stand;
//  - glibc never raises the threshold past 32 MiB (64-bit), so larger
//    pictures keep being served by mmap.
// VESSARO_MALLOC_TUNING=0 in the environment turns this off.
#pragma once

#include <cstddef>

namespace vessaro {

inline constexpr const char* kMallocTuningVariable = "VESSARO_MALLOC_TUNING";

/// Makes glibc keep picture calls of up to `callBytes` (the bytes one call
/// hands out) in the heap, as described above; does nothing for a size it
/// was already called with or a smaller one, or when VESSARO_MALLOC_TUNING
/// is "0". Returns the size of the block it freed, 0 when it freed none.
/// Thread: any.
size_t KeepPicturesInHeap(size_t callBytes);

}  // namespace vessaro
