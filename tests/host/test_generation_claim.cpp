// SPDX-License-Identifier: LGPL-2.1-or-later
// One generation per process: holders of one generation share the cards,
// the other generation is refused until the last share goes, also between
// copies of the hosting layer loaded with local symbol scope (the GStreamer
// plugins, the Python modules).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "GenerationClaim.h"

namespace vessaro::host {
namespace {

TEST(GenerationClaim, OneGenerationSharesTheCardsTheOtherWaits) {
  std::string problem;
  GenerationClaim first;
  GenerationClaim second;
  GenerationClaim other;
  ASSERT_TRUE(GenerationClaim::Take(2, "vessaro2src (libvessaro2.so.2)", first, problem));
  ASSERT_TRUE(GenerationClaim::Take(2, "vessaro2 (libvessaro2.so.2)", second, problem));
  EXPECT_FALSE(GenerationClaim::Take(1, "vessaro1", other, problem));
  EXPECT_EQ(problem,
            "vessaro2src (libvessaro2.so.2) holds the cards of this process: the two generations "
            "drive the same cards, and a process uses one of them, one generation at a time");
  EXPECT_EQ(other.generation(), 0);

  first = GenerationClaim();  // one share left: still refused
  EXPECT_FALSE(GenerationClaim::Take(1, "vessaro1", other, problem));
  GenerationClaim moved = std::move(second);  // a move keeps the share
  EXPECT_EQ(second.generation(), 0);
  EXPECT_FALSE(GenerationClaim::Take(1, "vessaro1", other, problem));
  moved = GenerationClaim();
  EXPECT_TRUE(GenerationClaim::Take(1, "vessaro1", other, problem));
  EXPECT_EQ(other.generation(), 1);
}

struct Module {
  void* handle;
  int (*take)(int);
  void (*release)();
  const char* (*problem)();
};

Module Load(const char* path) {
  Module module{dlopen(path, RTLD_NOW | RTLD_LOCAL), nullptr, nullptr, nullptr};
  EXPECT_NE(module.handle, nullptr) << dlerror();
  if (!module.handle) return module;
  module.take = reinterpret_cast<int (*)(int)>(dlsym(module.handle, "ClaimTake"));
  module.release = reinterpret_cast<void (*)()>(dlsym(module.handle, "ClaimRelease"));
  module.problem = reinterpret_cast<const char* (*)()>(dlsym(module.handle, "ClaimProblem"));
  return module;
}

TEST(GenerationClaim, HoldsAcrossCopiesLoadedWithLocalScope) {
  const Module one = Load(VESSARO_CLAIM_MODULE_ONE);
  const Module two = Load(VESSARO_CLAIM_MODULE_TWO);
  ASSERT_TRUE(one.take && two.take);
  ASSERT_EQ(one.take(1), 1);
  EXPECT_EQ(two.take(2), 0);
  EXPECT_EQ(std::string(two.problem()).rfind("the other module holds the cards", 0), 0u)
      << two.problem();
  // And the test program's own copy sees the same claim.
  std::string problem;
  GenerationClaim mine;
  EXPECT_FALSE(GenerationClaim::Take(2, "the test", mine, problem));
  one.release();
  EXPECT_EQ(two.take(2), 1);
  two.release();
}

}  // namespace
}  // namespace vessaro::host
