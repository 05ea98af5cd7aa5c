// A fake Platform and a scratch folder for the data-folder and store tests.
#pragma once

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/data_folder.h"
#include "main/platform.h"

namespace lw::testing {

struct OpenerCall {
  std::string op;  // "open", "reveal" or "uri"
  std::string target;
  bool operator==(const OpenerCall&) const = default;
};

// Everything outside the process is set by the test; the opener only records.
struct FakePlatform : Platform {
  std::filesystem::path exe;
  std::map<std::string, std::string> vars;
  std::int64_t now = 1'700'000'000;
  std::vector<OpenerCall> opened;
  std::optional<std::string> opener_failure;  // when set, every opener call fails with it

  std::filesystem::path executable_path() override { return exe; }
  std::optional<std::string> env(const std::string& name) override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  std::int64_t unix_time() override { return now; }
  std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = static_cast<std::uint8_t>(::random());
    return {};
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& path,
                                             bool reveal) override {
    if (opener_failure) return std::unexpected(*opener_failure);
    opened.push_back({reveal ? "reveal" : "open", path.string()});
    return {};
  }
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    if (opener_failure) return std::unexpected(*opener_failure);
    opened.push_back({"uri", uri});
    return {};
  }
  MemoryInfo memory() override { return {}; }
  unsigned processor_count() override { return 1; }
};

// A fresh scratch folder per test, removed afterwards; the cached default folder is
// forgotten on both sides so no test sees another's.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lw-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    forget_default_data_folder();
  }
  void TearDown() override {
    forget_default_data_folder();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // Writes `text` to `path`, creating its folders.
  static void put(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // The bytes of `path`; empty when it cannot be read.
  static std::string get(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The names in `folder`, sorted.
  static std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path root;
  FakePlatform platform;
};

// A scratch folder with the application in "app" and the data folder "data" named by a
// pointer beside it, as a user would set it up.
class PointedDataFolderTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    std::filesystem::create_directories(root / "app");
    platform.exe = root / "app" / "ledgerwick";
    data = root / "data";
    point_to(data);
  }
  // Names `folder` as the data folder.
  void point_to(const std::filesystem::path& folder) {
    put(root / "app" / "data-location.txt", folder.string());
  }

  std::filesystem::path data;
};

}  // namespace lw::testing
