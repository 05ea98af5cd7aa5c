// Exports a 2 GB data folder and imports a 2 GB workspace zip, next to the same work done by
// Info-ZIP's `zip -r -n .bin:.zip:.pdf:.sealed:.png:.jpg` and `unzip`, and prints the times,
// their ratios, the rate of the stored entries and the peak memory.
// Usage: transfer_bench [folder on the disk to measure [export]]   (default: the working
// folder; "export" measures the export only)
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "bench_support.h"
#include "main/file_read.h"
#include "main/posix_platform.h"
#include "transfer/export_data.h"
#include "transfer/workspace_import.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Decimal megabytes, so the sizes below fit the GB and MB/s figures, which divide by 1e9 and 1e6.
// The memory figures are in MiB of 1,048,576 bytes instead.
constexpr std::size_t kMB = 1000 * 1000;

// The platform handed to the measured commands. Its executable path is whatever main sets, first
// inside the plain folder and then inside the import target, and open_path reports success without
// opening anything.
struct BenchPlatform : lw::PosixPlatform {
  fs::path exe;
  fs::path executable_path() override { return exe; }
  std::expected<void, std::string> open_path(const fs::path&, bool) override { return {}; }
};

// Bytes that do not compress, from a fast generator.
std::string random_bytes(std::size_t size, std::uint64_t& state) {
  // Only whole groups of 8 bytes are filled, so a size that is no multiple of 8 would end in zero
  // bytes. The sizes used here, 1,000,000 and 2,000,000, both divide evenly.
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at + 8 <= size; at += 8) {
    // A xorshift step: a state of zero would stay zero and give files of zeros. The state belongs
    // to the caller and runs on from file to file, so their contents differ.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(bytes.data() + at, &state, 8);
  }
  return bytes;
}

// Text like the workspace's JSON, which compresses well.
std::string json_text(std::size_t size, std::uint64_t& state) {
  std::string text = "[";
  while (text.size() < size) {
    // The multiplication wraps modulo 2^64. The client and the total are taken from higher bits of
    // the state than the id, so that the three do not simply follow one another.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    text += "{\"id\":\"inv-" + std::to_string(state % 1000000) + "\",\"client\":\"Client " +
            std::to_string((state >> 20) % 500) + "\",\"total\":" +
            std::to_string((state >> 32) % 100000) + ",\"status\":\"issued\"},\n";
  }
  // The last record is cut wherever the size falls and the list is never closed. The exact length
  // keeps the byte counts exact; the text serves as compressible bytes, not as a document to
  // parse.
  text.resize(size);
  return text;
}

// The parents are created first because an ofstream creates no folders. Names such as
// "2025/INV-0.pdf" thus bring their own subfolder.
void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 32 hexadecimal digits and the terminating zero fill the 33 bytes exactly. n = 0 gives 31 zeros
// and a 1, and n = 299 ends in 12c.
std::string image_id(int n) {
  char id[33];
  std::snprintf(id, sizeof id, "%032x", n + 1);
  return id;
}

// Files of one kind: `count` of `size` bytes named by `name`.
template <typename Name>
std::uint64_t fill(const fs::path& folder, int count, std::size_t size, bool text, Name name,
                   std::uint64_t& state) {
  for (int n = 0; n < count; ++n) {
    put(folder / name(n), text ? json_text(size, state) : random_bytes(size, state));
  }
  // The sum is calculated, not read back from the disk: 300 files of 1,000,000 bytes give
  // 300,000,000.
  return static_cast<std::uint64_t>(count) * size;
}

// A plain data folder of about 2 GB: the workspace, templates, images, PDFs and backups.
std::uint64_t make_plain_folder(const fs::path& root, std::uint64_t& state) {
  std::uint64_t total = 0, stored = 0;
  put(root / "invoices.json", json_text(50 * kMB, state));
  total += 50 * kMB;
  stored += fill(root / "templates", 50, 2 * kMB, false,
                 [](int n) { return "t" + std::to_string(n) + ".zip"; }, state);
  stored += fill(root / "media", 300, kMB, false, [](int n) { return image_id(n) + ".png"; }, state);
  stored += fill(root / "Invoices", 1000, kMB, false,
                 [](int n) { return "2025/INV-" + std::to_string(n) + ".pdf"; }, state);
  stored += fill(root / "Documents", 100, kMB, false,
                 [](int n) { return "DOC-" + std::to_string(n) + ".pdf"; }, state);
  total += fill(root / "backups", 100, 2 * kMB, true,
                [](int n) { return "invoices-" + std::to_string(n) + ".json"; }, state);
  stored += fill(root / "backups", 125, 2 * kMB, false,
                 [](int n) { return "2025-01-01/f" + std::to_string(n) + ".bin"; }, state);
  put(root / "media/library.json", "{\"images\":[],\"version\":1}");
  // Only the random files count: 100 + 300 + 1,000 + 100 + 250 = 1,750 MB. The 250 MB of JSON text
  // (the workspace and 100 backups) is left out, because it compresses and would distort the rate
  // of the stored entries.
  return stored;
}

// A protected workspace's files, about 2 GB, for the import.
void make_protected_folder(const fs::path& root, std::uint64_t& state) {
  // Next to this small file the calls below write 400 + 50 + 100 + 300 + 700 + 200 + 250 = 2,000
  // MB, as much as the plain folder holds.
  put(root / "vault.json", R"({"format":"ledgerwick-vault","version":1,"people":[{"name":"Ann"}]})");
  fill(root / "data", 100, 4 * kMB, false, [](int n) { return "issuer-" + std::to_string(n) + ".bin"; }, state);
  put(root / "log/audit.log", json_text(50 * kMB, state));
  fill(root / "templates", 50, 2 * kMB, false, [](int n) { return "t" + std::to_string(n) + ".bin"; }, state);
  fill(root / "media", 300, kMB, false, [](int n) { return image_id(n) + ".bin"; }, state);
  fill(root / "Invoices", 700, kMB, false, [](int n) { return "INV-" + std::to_string(n) + ".pdf"; }, state);
  fill(root / "backups", 100, 2 * kMB, true, [](int n) { return "d" + std::to_string(n) + ".json"; }, state);
  fill(root / "backups", 125, 2 * kMB, false, [](int n) { return "2025-01-01/f" + std::to_string(n) + ".bin"; }, state);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The time includes starting the shell. A command with a non-zero status ends the whole program,
// so no ratio is ever worked out from a run that failed.
double run_seconds(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return seconds_since(start);
}

using lw::bench::reset_peak;

// A figure of /proc/self/status ("VmHWM:", the high-water mark since the last reset, or
// "VmRSS:", the resident memory now), in MiB.
double status_mib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The rest of the line looks like "   524288 kB": stod skips the leading blanks and stops at
    // the unit, and dividing by 1024 gives 512 MiB. A key that is not found gives 0.
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024.0;
  }
  return 0;
}
double peak_mib() { return status_mib("VmHWM:"); }

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = lw::bench::disk_of(argc, argv);
  const auto scratch_folder = lw::bench::make_scratch_folder(base, "lw-transfer-bench");
  if (!scratch_folder) return 1;
  const fs::path scratch = *scratch_folder;
  // A fixed seed gives the same folders on every run, so that times can be compared. It must not
  // be zero, for the sake of random_bytes.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;

  // Export.
  const fs::path plain = scratch / "plain";
  const std::uint64_t stored_bytes = make_plain_folder(plain, state);
  BenchPlatform platform;
  platform.exe = plain / "ledgerwick";
  ::sync();  // start from a clean page cache state
  // The reset comes after the folder is made, so the 50 MB strings built for it do not count
  // towards the export's peak. The resident size read next is the base printed beside that peak.
  reset_peak();
  const double export_base = status_mib("VmRSS:");
  const auto export_start = Clock::now();
  auto name = lw::export_data(platform, plain, "workspace", true, true, "1");
  const double export_s = seconds_since(export_start);
  if (!name) {
    std::fprintf(stderr, "export failed: %s\n", name.error().c_str());
    return 1;
  }
  const double export_peak = peak_mib();
  // The folders are named one by one so that the archive just written to "Exports" is not packed
  // too. The zip itself goes one level up, outside the folder being measured.
  const double zip_s = run_seconds(
      "cd '" + plain.string() + "' && zip -q -r -n .bin:.zip:.pdf:.sealed:.png:.jpg ../info.zip "
      "invoices.json templates media backups Invoices Documents");
  const auto zip_size = fs::file_size(plain / "Exports" / *name);

  std::uint64_t folder_bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(plain)) {
    // Leaves out the export's own result, which by now lies in the same tree. The test looks at a
    // file's direct parent only.
    if (entry.is_regular_file() && entry.path().parent_path().filename() != "Exports") {
      folder_bytes += entry.file_size();
    }
  }

  if (argc > 2 && std::string(argv[2]) == "export") {
    std::printf("export: %.2f s, zip -r -n: %.2f s, peak memory %.0f MiB (%.0f MiB before it)\n",
                export_s, zip_s, export_peak, export_base);
    fs::remove_all(scratch);
    return 0;
  }

  // Import.
  const fs::path source = scratch / "protected";
  make_protected_folder(source, state);
  // Prepares the archive to import, and its time is dropped. Changing into the folder and packing
  // "." puts "vault.json" at the top level of the zip.
  run_seconds("cd '" + source.string() + "' && zip -q -r -n .bin:.zip:.pdf:.sealed:.png:.jpg "
              "../import.zip .");
  auto bytes = lw::read_whole_file(scratch / "import.zip");
  if (!bytes) return 1;
  const fs::path target = scratch / "target";
  fs::create_directories(target);
  platform.exe = target / "ledgerwick";
  ::sync();  // start from a clean page cache state
  // The zip is already in memory at this point, so the import's peak includes its bytes. The
  // report states their share for that reason.
  reset_peak();
  const auto import_start = Clock::now();
  // The bytes are moved, because a copy would hold the archive of some 2 GB twice and raise the
  // peak being measured.
  lw::CommandCall call{"import_workspace", lw::CommandCall::Body::Raw, std::move(*bytes), {{"x-stamp", "1"}}};
  auto imported = lw::import_workspace(platform, target, call);
  const double import_s = seconds_since(import_start);
  const double import_peak = peak_mib();
  if (!imported) {
    std::fprintf(stderr, "import failed: %s\n", imported.error().c_str());
    return 1;
  }
  // Clearing alone keeps the capacity. Shrinking asks for the memory to be given back, so that
  // unzip does not run beside a process still holding the whole archive.
  call.body.clear();
  call.body.shrink_to_fit();
  const double unzip_s = run_seconds("unzip -q -o '" + (scratch / "import.zip").string() + "' -d '" +
                                     (scratch / "unzipped").string() + "'");
  // unzip may end while its data is still waiting in the page cache. The sync adds the time to get
  // it onto the disk, hence the two ratios.
  const double unzip_sync_s = unzip_s + run_seconds("sync");

  std::printf("disk: %s\n", base.c_str());
  std::printf("export of a %.2f GB folder: %.2f s (zip -r -n: %.2f s, ratio %.2f), zip %.2f GB\n",
              static_cast<double>(folder_bytes) / 1e9, export_s,
              zip_s, export_s / zip_s, static_cast<double>(zip_size) / 1e9);
  // The rate is a lower bound, since the time also covers compressing the JSON text: 1,750 MB in
  // an export of 5 s would print 350 MB/s.
  std::printf("stored entries: %.0f MB at %.0f MB/s or more (the whole export's time)\n",
              static_cast<double>(stored_bytes) / 1e6,
              static_cast<double>(stored_bytes) / 1e6 / export_s);
  std::printf("import of %zu files: %.2f s (unzip: %.2f s, ratio %.2f; unzip + sync: %.2f s, ratio %.2f)\n",
              imported->files, import_s, unzip_s, import_s / unzip_s, unzip_sync_s,
              import_s / unzip_sync_s);
  std::printf("peak memory: export %.0f MiB (%.0f MiB before it); import %.0f MiB, of which %.0f MiB are the zip's bytes "
              "as the command receives them\n",
              export_peak, export_base, import_peak, static_cast<double>(fs::file_size(scratch / "import.zip")) / 1048576.0);

  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return 0;
}
