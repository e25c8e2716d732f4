// SPDX-License-Identifier: LGPL-2.1-or-later
// Replays a fuzz target's checked-in corpus through its entry point, so that
// every build (g++ plain, ASan+UBSan, TSan) runs the seeds and the inputs of
// past findings. VESSARO_FUZZ_CORPUS names the folder; every regular file in
// it is one input, run in name order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <cstddef>
#include <cstdint>

// The target's entry point, linked in beside this file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(VESSARO_FUZZ_CORPUS))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(CorpusReplay, EveryInputRunsThrough) {
  const std::vector<fs::path> files = CorpusFiles();
  ASSERT_FALSE(files.empty()) << "no inputs in " << VESSARO_FUZZ_CORPUS;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    // Named before it runs: a sanitizer report ends the program.
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.filename().c_str(), bytes.size());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << file;
  }
  RecordProperty("inputs", static_cast<int>(files.size()));
}

}  // namespace
