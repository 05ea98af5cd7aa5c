// What the fuzz targets share: a Platform with repeatable random bytes, fixed keys, a
// scratch folder, and a way to stop on a broken promise that sanitizers cannot see.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "main/platform.h"
#include "vault/crypto.h"

namespace lw::fuzz {

// Stops the run with `what` when a property the parser promises does not hold.
inline void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// The input as text.
inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Repeatable "random" bytes (a counter), so a crash found once happens again.
struct FuzzPlatform : Platform {
  std::uint8_t next = 0;
  std::filesystem::path executable_path() override { return "/nonexistent/ledgerwick"; }
  std::optional<std::string> env(const std::string&) override { return std::nullopt; }
  std::int64_t unix_time() override { return 1'700'000'000; }
  std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = next++;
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
};

// A key whose 32 bytes all equal `fill`.
inline SecretKey fixed_key(std::uint8_t fill) {
  std::array<std::uint8_t, kKeyBytes> bytes;
  bytes.fill(fill);
  return SecretKey(std::span<const std::uint8_t, kKeyBytes>(bytes));
}

// A folder of this process's own under /tmp, made once and removed at exit.
inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path folder = [] {
    char pattern[] = "/tmp/lw-fuzz-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    require(made != nullptr, "a scratch folder can be made");
    std::filesystem::path path = made;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_folder(), ignored);
    });
    return path;
  }();
  return folder;
}

// Writes `bytes` as `path`, replacing what was there.
inline void put_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace lw::fuzz

#include "vault/session_keys.h"

namespace lw::fuzz {

// An admin's keys, the same in every run: shared key 1, signing 2, audit 3, admin 4,
// person 5, an issuer "acme" key 6, a retired audit key 7.
inline SessionKeys admin_keys() {
  SessionKeys keys;
  keys.shared_key = fixed_key(1);
  keys.signing_key = key_pair_from_secret(fixed_key(2));
  keys.audit_key = box_key_pair_from_secret(fixed_key(3));
  keys.admin_key = key_pair_from_secret(fixed_key(4));
  keys.person_key_pair = box_key_pair_from_secret(fixed_key(5));
  keys.issuer_keys.emplace("acme", fixed_key(6));
  keys.retired_audit_keys.push_back(box_key_pair_from_secret(fixed_key(7)));
  keys.trusted_admin_key = keys.admin_key->public_key;
  return keys;
}

}  // namespace lw::fuzz
