// SPDX-License-Identifier: LGPL-2.1-or-later
// One generation per process. The two generation libraries are alternatives
// that drive the same cards (and the same simulator), so the cards of a
// process belong to one generation at a time: every program, element and
// module that hosts a generation takes this claim first, and holders of the
// same generation share it.
//
// The claim must hold across copies of this layer: each GStreamer plugin and
// each Python module links its own, loaded with local symbol scope. Its state
// is therefore one object of vague linkage with default visibility, which
// g++ marks unique (STB_GNU_UNIQUE) and the dynamic loader binds once per
// process, whatever the scope each copy was loaded with.
#pragma once

#include <string>

namespace vessaro::host {

/// A share of the process's cards for one generation; movable, released by
/// its destructor (the last share of a generation frees the cards for the
/// other).
class GenerationClaim {
 public:
  /// Takes a share for generation `generation` (1 or 2) on behalf of
  /// `holder`, which names the holder for the other generation's refusal
  /// ("vessaro1src (libvessaro1.so.1)"; a static string that lives as long as
  /// the process). Refused, with `problem` naming the holder of the other
  /// generation and why, while that generation holds the cards. Thread: any.
  static bool Take(int generation, const char* holder, GenerationClaim& claim,
                   std::string& problem);

  GenerationClaim() = default;  ///< holds nothing
  GenerationClaim(GenerationClaim&& other) noexcept;
  GenerationClaim& operator=(GenerationClaim&& other) noexcept;
  ~GenerationClaim();
  GenerationClaim(const GenerationClaim&) = delete;
  GenerationClaim& operator=(const GenerationClaim&) = delete;

  /// The generation held, 0 for none.
  int generation() const { return generation_; }

 private:
  void Release();
  int generation_ = 0;
};

}  // namespace vessaro::host
