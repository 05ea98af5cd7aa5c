// A Platform for tests: fixed answers, and a record of what would have been opened.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "main/platform.h"

namespace lw::testing {

// Nothing here touches the real system, so the answers are the same on every run until a test
// changes a field.
struct FakePlatform : Platform {
  std::filesystem::path exe = "/opt/ledgerwick/ledgerwick";
  std::map<std::string, std::string> environment;
  std::int64_t now = 1'700'000'000;
  // Carries on from one call to the next, so two requests get different bytes: four bytes give 0
  // to 3, the next four 4 to 7. It wraps to 0 after 255.
  std::uint8_t next_random = 0;
  MemoryInfo memory_info{16384, 8192};
  unsigned processors = 8;
  std::vector<std::string> opened;  // "path|reveal" or "uri"

  std::filesystem::path executable_path() override { return exe; }
  std::optional<std::string> env(const std::string& name) override {
    const auto found = environment.find(name);
    // A variable set to an empty string is returned as such; nullopt means that it is not set.
    if (found == environment.end()) return std::nullopt;
    return found->second;
  }
  std::int64_t unix_time() override { return now; }
  std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) override {
    for (auto& byte : out) byte = next_random++;
    return {};
  }
  std::expected<void, std::string> open_path(const std::filesystem::path& path,
                                             bool reveal) override {
    // A plain open is recorded too, with "|open" after the path, so the two kinds can be told
    // apart.
    opened.push_back(path.string() + (reveal ? "|reveal" : "|open"));
    return {};
  }
  std::expected<void, std::string> open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  MemoryInfo memory() override { return memory_info; }
  unsigned processor_count() override { return processors; }
};

}  // namespace lw::testing
