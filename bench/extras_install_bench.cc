// Installing a large extras package: the growth of resident memory while one 1 GiB stored
// file is streamed into place, and the time beside `unzip` of the same zip.
//
//   extras_install_bench [size in MiB, default 1024]
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.h"
#include "extras/extras_install.h"

namespace fs = std::filesystem;

namespace {

// A /proc/self/status figure in KiB ("VmRSS", "VmHWM").
long status_kib(const char* key) {
  // Each line has the form "VmRSS:", blanks, a number and "kB". Testing for the colon right after
  // the key stops a key from matching a longer name that begins with it. stol skips the blanks and
  // stops at the unit. With no such line the result is -1.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key) && line[std::string(key).size()] == ':') {
      return std::stol(line.substr(std::string(key).size() + 1));
    }
  }
  return -1;
}

using lw::bench::reset_peak;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void make_package(const fs::path& zip_path, const fs::path& work, std::size_t mib) {
  const fs::path model = work / "model.bin";
  {
    // The inner block closes the stream, so the last buffered bytes reach the disk before libzip
    // opens the file.
    std::ofstream out(model, std::ios::binary);
    std::vector<char> block(1 << 20);
    // The generator must start from a non-zero value, since xorshift maps zero to zero and would
    // fill the file with one repeated byte. The fixed seed gives the same contents in every run.
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < mib; ++i) {
      for (char& c : block) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  int error = 0;
  zip_t* archive = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // With a last argument of 0, zip_source_buffer neither copies nor frees the data, so it has to
  // stay valid until zip_close; static storage ensures that. The "- 1" leaves out the terminating
  // NUL.
  static const char manifest[] = R"({"format":"ledgerwick-extras","name":"Bench"})";
  zip_file_add(archive, "extras.json", zip_source_buffer(archive, manifest, sizeof manifest - 1, 0), 0);
  const zip_int64_t index =
      zip_file_add(archive, "model.bin", zip_source_file(archive, model.c_str(), 0, -1), 0);
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  // libzip reads its sources only here, which is why model.bin is removed after this call and not
  // before.
  zip_close(archive);
  fs::remove(model);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 1024;
  char pattern[] = "/tmp/lw-extras-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path work = pattern;
  const fs::path zip_path = work / "package.zip";
  make_package(zip_path, work, mib);

  std::string body;
  {
    std::ifstream in(zip_path, std::ios::binary);
    body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::printf("package: one stored file, %zu MiB (zip %.1f MiB, held in memory as the body)\n",
              mib, static_cast<double>(body.size()) / 1048576.0);

  const fs::path target = work / "data" / "extras";
  // Only the parent is created; the install gets a target that does not exist yet, as it does in
  // each round after the removal.
  fs::create_directories(target.parent_path());
  const bool have_unzip = std::system("command -v unzip >/dev/null 2>&1") == 0;
  double best_install = 1e9, best_unzip = 1e9;
  long growth_kib = 0;
  for (int round = 0; round < 3; ++round) {
    fs::remove_all(target);
    ::sync();
    // The body is already resident at this point, so it counts in the baseline and not in the
    // growth. The reset then lowers VmHWM to the current use; without it, an earlier peak could
    // pass for the install's own.
    const long before = status_kib("VmRSS");
    reset_peak();
    const auto start = std::chrono::steady_clock::now();
    const auto installed = lw::install_extras_package(body, target);
    const double took = seconds_since(start);
    if (!installed) {
      std::printf("install failed: %s\n", installed.error().c_str());
      return 1;
    }
    // Memory keeps the worst round and time the best one: a target for memory must hold every
    // time, while the fastest round is the least disturbed by other work.
    growth_kib = std::max(growth_kib, status_kib("VmHWM") - before);
    best_install = std::min(best_install, took);

    if (have_unzip) {
      const fs::path out = work / "unzipped";
      fs::remove_all(out);
      ::sync();
      // The single quotes keep each path one word for the shell.
      const std::string command = "unzip -q -o '" + zip_path.string() + "' -d '" + out.string() + "'";
      const auto unzip_start = std::chrono::steady_clock::now();
      if (std::system(command.c_str()) != 0) std::printf("unzip failed\n");
      best_unzip = std::min(best_unzip, seconds_since(unzip_start));
      fs::remove_all(out);
    }
  }
  std::printf("resident memory growth while installing: %.1f MiB (target < 64)\n",
              static_cast<double>(growth_kib) / 1024.0);
  std::printf("install: %.3f s (best of 3)\n", best_install);
  if (have_unzip) {
    std::printf("unzip:   %.3f s (best of 3)\n", best_unzip);
    std::printf("install / unzip: %.2f (target <= 1.2)\n", best_install / best_unzip);
  } else {
    std::printf("unzip: not installed, no comparison\n");
  }
  fs::remove_all(work);
  return 0;
}
