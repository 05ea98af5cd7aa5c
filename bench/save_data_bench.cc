// Saves a 10 MB workspace text through save_data 50 times and prints the median time, next
// to the floor: a plain write and fsync of the same bytes in the same folder.
// Usage: save_data_bench [folder on the disk to measure]   (default: the working folder)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "main/data_folder.h"
#include "main/posix_platform.h"
#include "main/store_commands.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 50;
constexpr std::size_t kBytes = 10 * 1000 * 1000;

// The real services, except that the executable seems to live in the scratch folder, so
// the data folder lands on the disk being measured.
struct BenchPlatform : lw::PosixPlatform {
  fs::path exe;
  fs::path executable_path() override { return exe; }
};

// A workspace-like JSON text of exactly kBytes bytes.
std::string workspace_text() {
  std::string text = "{\n  \"version\": 2,\n  \"invoices\": [\n";
  const std::string record =
      "    {\"id\": \"inv-000000\", \"number\": \"2024-0001\", \"client\": \"Caf\xC3\xA9 Ltd\", "
      "\"lines\": [{\"text\": \"Consulting\", \"qty\": 3, \"price\": 120.5}]},\n";
  while (text.size() + record.size() + 4 < kBytes) text += record;
  text += "  ]\n}";
  text.resize(kBytes, ' ');
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = lw::bench::disk_of(argc, argv);
  const auto scratch_folder = lw::bench::make_scratch_folder(base);
  if (!scratch_folder) return 1;
  const fs::path scratch = *scratch_folder;
  BenchPlatform platform;
  platform.exe = scratch / "ledgerwick";  // a writable folder: it is the data folder
  const std::string text = workspace_text();

  std::vector<double> save_ms, floor_ms;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    auto saved = lw::save_data(platform, text, "2024-05-06");
    const auto end = Clock::now();
    if (!saved) {
      std::fprintf(stderr, "save_data failed: %s\n", saved.error().c_str());
      return 1;
    }
    save_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());

    const fs::path plain = scratch / "floor.json";
    const auto floor_start = Clock::now();
    const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(fd) != 0) {
      std::perror("floor write");
      return 1;
    }
    ::close(fd);
    floor_ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - floor_start).count());
  }

  const double save = lw::bench::median_ms(save_ms);
  const double floor = lw::bench::median_ms(floor_ms);
  std::printf("disk: %s\n", base.c_str());
  std::printf("save_data of %zu bytes, median of %d: %.2f ms\n", kBytes, kRounds, save);
  std::printf("plain write+fsync of the same bytes, median of %d: %.2f ms\n", kRounds, floor);
  std::printf("ratio save_data / floor: %.2f\n", save / floor);

  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return 0;
}
