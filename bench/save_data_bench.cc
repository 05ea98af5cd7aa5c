// save_data without the page: one edited invoice saved into a workspace of 500 and of 5,000
// invoices, in a plain folder and in a protected one, each round followed by the disk floor
// (the same bytes written to a temporary file, fsync, rename, fsync of the folder), so the
// two sides alternate and share the disk's mood. Prints the medians side by side.
// Usage: save_data_bench [folder on the disk to measure] [rounds]   (default: the working
// folder, 21 rounds)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "main/data_folder.h"
#include "main/posix_platform.h"
#include "main/store_commands.h"
#include "vault/protection_setup.h"
#include "vault/signed_in_session.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kIssuers = 5;
constexpr int kClients = 200;

// The real services, except that the executable seems to live in the scratch folder, so
// the data folder lands on the disk being measured.
struct BenchPlatform : lw::PosixPlatform {
  fs::path exe;
  fs::path executable_path() override { return exe; }
};

// Writes `bytes` the way a careful save does: a temporary file, fsync, rename, fsync of the
// folder. Returns false (after printing why) on failure.
bool floor_write(const fs::path& folder, const std::string& bytes) {
  const fs::path temp = folder / "floor.json.tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fsync(fd) != 0) {
    std::perror("floor write");
    return false;
  }
  ::close(fd);
  if (::rename(temp.c_str(), (folder / "floor.json").c_str()) != 0) {
    std::perror("floor rename");
    return false;
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

struct Figures {
  double save_ms = 0;
  double floor_ms = 0;
  std::size_t bytes = 0;
};

// Saves the workspace once as it is, then `rounds` times with one invoice edited, each save
// followed by the floor. Empty figures (after printing why) on failure.
std::optional<Figures> measure(BenchPlatform& platform, const fs::path& folder, Json workspace,
                               int rounds) {
  Json& invoices = workspace["invoices"];
  const std::string first = workspace.dump(2);
  if (auto saved = lw::save_data(platform, first, "2024-05-06"); !saved) {
    std::fprintf(stderr, "save_data failed: %s\n", saved.error().c_str());
    return std::nullopt;
  }
  std::vector<double> save_ms, floor_ms;
  Figures figures;
  for (int round = 0; round < rounds; ++round) {
    // A different invoice each round, edited the way the editor does: a note and the time.
    Json& invoice = invoices[static_cast<std::size_t>(round * 7919) % invoices.size()];
    invoice["notes"] = lw::bench::numbered("Edited in round ", round);
    invoice["updatedAt"] = lw::bench::numbered("2024-05-07T10:00:00.", 100 + round);
    const std::string text = workspace.dump(2);
    figures.bytes = text.size();

    const auto start = lw::bench::Clock::now();
    auto saved = lw::save_data(platform, text, "2024-05-06");
    save_ms.push_back(lw::bench::since_ms(start));
    if (!saved) {
      std::fprintf(stderr, "save_data failed: %s\n", saved.error().c_str());
      return std::nullopt;
    }
    const auto floor_start = lw::bench::Clock::now();
    if (!floor_write(folder, text)) return std::nullopt;
    floor_ms.push_back(lw::bench::since_ms(floor_start));
  }
  figures.save_ms = lw::bench::median_ms(save_ms);
  figures.floor_ms = lw::bench::median_ms(floor_ms);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = lw::bench::disk_of(argc, argv);
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  std::printf("disk: %s; medians of %d rounds, each save followed by the floor\n", base.c_str(),
              rounds);
  std::printf("%-10s %9s %11s %12s %12s %7s\n", "folder", "invoices", "bytes", "save_data",
              "disk floor", "ratio");
  for (const bool protect : {false, true}) {
    for (const int invoices : {500, 5000}) {
      const auto scratch_folder = lw::bench::make_scratch_folder(base);
      if (!scratch_folder) return 1;
      const fs::path scratch = *scratch_folder;
      BenchPlatform platform;
      platform.exe = scratch / "ledgerwick";  // a writable folder: it is the data folder
      lw::forget_default_data_folder();
      Json workspace = lw::bench::page_workspace(invoices, kIssuers, kClients);
      if (protect) {
        lw::SetupOptions options;
        options.kdf = lw::KdfParams{8, 1, 1};  // the password work is not what is measured
        auto setup = lw::vault_setup(platform, scratch, "Bench Admin", "a password of some length",
                                     options);
        if (!setup) {
          std::fprintf(stderr, "vault_setup failed: %s\n", setup.error().c_str());
          return 1;
        }
      }
      const auto figures = measure(platform, scratch, std::move(workspace), rounds);
      if (protect) (void)lw::lock_session().take();
      std::error_code ignored;
      fs::remove_all(scratch, ignored);
      if (!figures) return 1;
      std::printf("%-10s %9d %11zu %9.1f ms %9.1f ms %7.2f\n", protect ? "protected" : "plain",
                  invoices, figures->bytes, figures->save_ms, figures->floor_ms,
                  figures->save_ms / figures->floor_ms);
    }
  }
  return 0;
}
