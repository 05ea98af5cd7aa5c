// Removing an editor from a protected folder of 1,000 invoices over 10 issuers and 200
// protected images of 200 KiB: the removal re-encrypts what the editor could read and signs
// every protected file again. Prints the time, the protected files renewed per second and
// the peak memory of the process before and after. The key rings use the cheapest Argon2id
// settings, so the password work does not hide the memory the rotation itself takes.
// Usage: remove_person_bench [folder on the disk to use]   (default: the working folder)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "main/posix_platform.h"
#include "vault/crypto.h"
#include "vault/protected_file.h"
#include "vault/protection_setup.h"
#include "vault/signed_in_session.h"
#include "vault/vault_people.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr int kInvoices = 1000;
constexpr int kIssuers = 10;
constexpr int kImages = 200;
constexpr std::size_t kImageBytes = 200 * 1024;

std::size_t count_bin_files(const fs::path& folder) {
  std::size_t count = 0;
  for (const char* sub : {"data", "templates", "media", "backups"}) {
    count += lw::collect_bin_files(folder / sub).size();
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = lw::bench::disk_of(argc, argv);
  const auto scratch_folder = lw::bench::make_scratch_folder(base);
  if (!scratch_folder) return 1;
  const fs::path folder = *scratch_folder;
  lw::PosixPlatform platform;
  std::ofstream(folder / "invoices.json") << lw::bench::workspace_text(kInvoices, kIssuers, 0, -1);

  lw::SetupOptions options;
  options.kdf = lw::KdfParams{8, 1, 1};
  auto setup = lw::vault_setup(platform, folder, "Bench Admin", "a password of some length", options);
  if (!setup) {
    std::fprintf(stderr, "vault_setup failed: %s\n", setup.error().c_str());
    return 1;
  }
  // Protected images of the shared library, sealed the way the media store seals them.
  {
    lw::SessionLock lock = lw::lock_session();
    const lw::SessionKeys& keys = lock.session()->keys;
    std::mt19937 random(11);
    std::string image(kImageBytes, '\0');
    fs::create_directories(folder / "media");
    for (int i = 0; i < kImages; ++i) {
      for (char& c : image) c = static_cast<char>(random());
      const std::string id = "img-" + std::to_string(i);
      auto sealed = lw::seal_protected_file(platform, "media", id, "shared", keys.shared_key,
                                            *keys.signing_key, lw::byte_span(image));
      if (!sealed) return 1;
      std::ofstream(folder / "media" / (id + ".bin"), std::ios::binary) << *sealed;
    }
  }
  auto editor = lw::vault_add_person(platform, folder, "Ed", "editor",
                                     Json::array({"issuer-0", "issuer-1"}), nullptr,
                                     "temporary password");
  if (!editor) {
    std::fprintf(stderr, "vault_add_person failed: %s\n", editor.error().c_str());
    return 1;
  }

  const std::size_t files = count_bin_files(folder);
  const long peak_before = lw::bench::peak_kib();
  const auto start = Clock::now();
  auto removed = lw::vault_remove_person(platform, folder, *editor);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!removed) {
    std::fprintf(stderr, "vault_remove_person failed: %s\n", removed.error().c_str());
    return 1;
  }
  std::printf("disk: %s\n", base.c_str());
  std::printf("folder: %d invoices over %d issuers, %d protected images of %zu KiB; %zu protected files\n",
              kInvoices, kIssuers, kImages, kImageBytes / 1024, files);
  std::printf("removing an editor: %.2f s, %.0f files per second\n", seconds,
              static_cast<double>(files) / seconds);
  std::printf("peak memory: %ld KiB before the removal, %ld KiB after\n", peak_before, lw::bench::peak_kib());

  (void)lw::lock_session().take();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
