// Switching protection on for a folder of 1,000 invoices under 5 issuers, 50 user templates
// and 30 daily backups, with the default Argon2id settings: the whole vault_setup (dividing,
// encrypting, sealing, writing, reading everything back, deleting the plain files), the
// median of three runs on fresh copies of the folder.
// Usage: vault_setup_bench [folder on the disk to use]   (default: the working folder)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>


#include "bench_support.h"
#include "main/posix_platform.h"
#include "vault/protection_setup.h"
#include "vault/signed_in_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr int kInvoices = 1000;
constexpr int kIssuers = 5;
constexpr int kTemplates = 50;
constexpr std::size_t kTemplateBytes = 200 * 1024;
constexpr int kBackups = 30;

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void fill(const fs::path& folder, const std::string& workspace) {
  put(folder / "invoices.json", workspace);
  std::mt19937 random(7);
  for (int t = 0; t < kTemplates; ++t) {
    std::string zip = "PK";
    zip.resize(kTemplateBytes);
    for (std::size_t i = 2; i < zip.size(); ++i) zip[i] = static_cast<char>(random());
    put(folder / "templates" / ("tpl-" + std::to_string(t) + ".zip"), zip);
  }
  for (int d = 0; d < kBackups; ++d) {
    char day[16];
    std::snprintf(day, sizeof day, "2024-05-%02d", d + 1);
    put(folder / "backups" / ("invoices-" + std::string(day) + ".json"), workspace);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = lw::bench::disk_of(argc, argv);
  const auto scratch_folder = lw::bench::make_scratch_folder(base);
  if (!scratch_folder) return 1;
  const fs::path scratch = *scratch_folder;
  const std::string workspace = lw::bench::workspace_text(kInvoices, kIssuers, 100, 2);
  lw::PosixPlatform platform;

  std::vector<double> samples;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path folder = scratch / ("run-" + std::to_string(round));
    fill(folder, workspace);
    const auto start = Clock::now();
    auto answer = lw::vault_setup(platform, folder, "Bench Admin", "a password of some length");
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!answer) {
      std::fprintf(stderr, "vault_setup failed: %s\n", answer.error().c_str());
      return 1;
    }
    (void)lw::lock_session().take();
  }
  std::printf("disk: %s\n", base.c_str());
  std::printf("workspace: %d invoices, %d issuers, %zu bytes\n", kInvoices, kIssuers,
              workspace.size());
  std::printf("templates: %d of %zu KiB; backups: %d daily copies of the workspace\n", kTemplates,
              kTemplateBytes / 1024, kBackups);
  std::printf("vault_setup, median of %d: %.0f ms\n", kRounds, lw::bench::median_ms(samples));

  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return 0;
}
