// A Platform for the protected-folder tests: real random bytes unless a test scripts them,
// and a switch that makes the random source fail.
#pragma once

#include <stdlib.h>
#include <sys/random.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "main/platform.h"
#include "vault/protection_setup.h"

namespace lw::vault_testing {

struct VaultTestPlatform : Platform {
  std::deque<std::uint8_t> scripted;          // handed out first, in order
  std::optional<std::string> random_failure;  // when set, random_bytes fails with it
  std::size_t random_calls = 0;

  std::filesystem::path executable_path() override { return "/opt/ledgerwick/ledgerwick"; }
  std::optional<std::string> env(const std::string&) override { return std::nullopt; }
  std::int64_t unix_time() override { return 1'700'000'000; }
  std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) override {
    ++random_calls;
    if (random_failure) return std::unexpected(*random_failure);
    std::size_t at = 0;
    for (; at < out.size() && !scripted.empty(); ++at) {
      out[at] = scripted.front();
      scripted.pop_front();
    }
    while (at < out.size()) {
      const ssize_t got = ::getrandom(out.data() + at, out.size() - at, 0);
      if (got > 0) at += static_cast<std::size_t>(got);
    }
    return {};
  }
  std::expected<void, std::string> open_path(const std::filesystem::path&, bool) override {
    return std::unexpected(std::string("not here"));
  }
  std::expected<void, std::string> open_uri(const std::string&) override {
    return std::unexpected(std::string("not here"));
  }
  MemoryInfo memory() override { return {}; }
  unsigned processor_count() override { return 1; }

  // Scripts `count` bytes counting up from `first`.
  void script_sequence(std::uint8_t first, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      scripted.push_back(static_cast<std::uint8_t>(first + i));
    }
  }
};

// A fresh folder under /tmp for one test, removed with everything in it when dropped.
struct ScratchFolder {
  std::filesystem::path path;

  ScratchFolder() {
    char pattern[] = "/tmp/lw-vault-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Writes `bytes` to the relative path, creating its folders.
  void put(const std::filesystem::path& relative, const std::string& bytes) const {
    std::filesystem::create_directories((path / relative).parent_path());
    std::ofstream(path / relative, std::ios::binary) << bytes;
  }
  // The bytes at the relative path; empty when it cannot be read.
  std::string get(const std::filesystem::path& relative) const {
    std::ifstream in(path / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Whether anything lies at the relative path.
  bool has(const std::filesystem::path& relative) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path / relative, ec));
  }
};

// Protects `folder`, holding `workspace` as "invoices.json", with `admin` as its first admin
// and the cheapest Argon2id settings, so a test's setup costs no password work. Answers
// vault_setup's answer (with "profile" and "code").
inline auto protect_cheaply(Platform& platform, const ScratchFolder& folder,
                            const std::string& workspace, const std::string& admin,
                            const std::string& password) {
  folder.put("invoices.json", workspace);
  SetupOptions options;
  options.kdf = KdfParams{8, 1, 1};
  return vault_setup(platform, folder.path, admin, password, options);
}

}  // namespace lw::vault_testing
