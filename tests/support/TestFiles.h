// SPDX-License-Identifier: LGPL-2.1-or-later
// File helpers shared by the test programs: whole files read and written as
// bytes, and a fresh folder for each test.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace vessaro::testing {

/// The whole file as bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

/// Replaces the file's content with `data`, byte for byte.
inline void WriteFile(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

/// "Suite-Name" of the running test, with the '/' of parameterised names
/// replaced by `slash` so that it can name one folder.
inline std::string CurrentTestName(char slash = '-') {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  for (char& c : name)
    if (c == '/') c = slash;
  return name;
}

/// `parent`/`CurrentTestName()`, emptied and created afresh, so that no test
/// sees what an earlier run left behind.
inline std::filesystem::path FreshTestFolder(const std::filesystem::path& parent) {
  const std::filesystem::path folder = parent / CurrentTestName();
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace vessaro::testing
