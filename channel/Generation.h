// The channel layer is one source built into each generation's library;
// VESSARO_GENERATION (1 or 2) selects that generation's differences.
#pragma once

#if !defined(VESSARO_GENERATION) || (VESSARO_GENERATION != 1 && VESSARO_GENERATION != 2)
#error "VESSARO_GENERATION must be 1 or 2"
#endif

namespace vessaro {
inline constexpr int kGeneration = VESSARO_GENERATION;
}  // namespace vessaro
