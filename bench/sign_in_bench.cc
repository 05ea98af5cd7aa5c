// Signing in to a protected folder with the default Argon2id settings (64 MiB, 3 passes,
// 1 lane): the key derivation alone and the whole sign-in (reading "vault.json", opening
// the key ring, walking the admin chain, checking the signature, opening the grants), each
// the median of several runs.
// Usage: sign_in_bench [folder on the disk to use]   (default: the working folder)

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "main/posix_platform.h"
#include "vault/password_key.h"
#include "vault/protection_setup.h"
#include "vault/sign_in.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;
constexpr const char* kPassword = "a password of some length";

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = lw::bench::disk_of(argc, argv);
  const auto scratch_folder = lw::bench::make_scratch_folder(base);
  if (!scratch_folder) return 1;
  const fs::path folder = *scratch_folder;
  lw::PosixPlatform platform;

  const auto setup_start = Clock::now();
  auto setup = lw::vault_setup(platform, folder, "Bench Admin", kPassword);
  if (!setup) {
    std::fprintf(stderr, "vault_setup failed: %s\n", setup.error().c_str());
    return 1;
  }
  const double setup_ms = lw::bench::since_ms(setup_start);
  const std::string admin_id = (*setup)["profile"]["id"];

  const lw::KdfParams defaults;
  std::array<std::uint8_t, 16> salt{};
  std::vector<double> derive_ms, sign_in_ms;
  for (int round = 0; round < kRounds; ++round) {
    const auto derive_start = Clock::now();
    auto key = lw::derive_password_key(kPassword, salt, defaults);
    derive_ms.push_back(lw::bench::since_ms(derive_start));
    if (!key) {
      std::fprintf(stderr, "derive failed: %s\n", key.error().c_str());
      return 1;
    }
    const auto sign_in_start = Clock::now();
    auto session = lw::sign_in(platform, folder, admin_id, kPassword);
    sign_in_ms.push_back(lw::bench::since_ms(sign_in_start));
    if (!session) {
      std::fprintf(stderr, "sign_in failed: %s\n", session.error().c_str());
      return 1;
    }
  }

  std::printf("Argon2id m=%u KiB t=%u p=%u\n", defaults.m, defaults.t, defaults.p);
  std::printf("password key alone, median of %d: %.1f ms\n", kRounds, lw::bench::median_ms(derive_ms));
  std::printf("sign_in of the first admin, median of %d: %.1f ms\n", kRounds,
              lw::bench::median_ms(sign_in_ms));
  std::printf("vault_setup of an empty folder (3 derivations): %.1f ms\n", setup_ms);

  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
