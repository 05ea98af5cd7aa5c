#include "main/data_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "main/beneath.h"
#include "main/unicode_text.h"

namespace lw {
namespace fs = std::filesystem;
namespace {

constexpr const char* kWriteProbePrefix = ".ledgerwick-write-test";

// A probe name of our own, so a file or link someone left under the fixed name is never
// written through or deleted.
std::string probe_name(Platform& platform) {
  std::uint8_t bytes[8] = {};
  std::string name = kWriteProbePrefix;
  name += '-';
  if (platform.random_bytes(bytes)) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::uint8_t b : bytes) {
      name += kHex[b >> 4];
      name += kHex[b & 0x0F];
    }
  } else {
    name += std::to_string(::getpid());
  }
  return name;
}

// True when an empty file can be created in `folder`; the probe never outlives the test.
bool folder_takes_new_files(Platform& platform, const fs::path& folder) {
  const fs::path probe = folder / probe_name(platform);
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool closed = ::close(fd) == 0;
  ::unlink(probe.c_str());  // only ever our own file: O_EXCL created it
  return closed;
}

fs::path home_folder(Platform& platform) {
  if (auto profile = platform.env("USERPROFILE")) return fs::path(*profile);
  if (auto home = platform.env("HOME")) return fs::path(*home);
  return fs::path(".");
}

// The whole file, or nothing when it cannot be opened or read (a folder, say).
std::optional<std::string> read_small_file(const fs::path& path) {
  const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  auto text = read_open_file(fd.get());
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The folder named by `folder`/data-location.txt, when that file is readable UTF-8 text
// that still says something once white space and then double quotes are cut from its ends.
std::optional<fs::path> read_pointer(const fs::path& folder) {
  const auto text = read_small_file(folder / kDataLocationFile);
  if (!text) return std::nullopt;
  return data_location_from_text(*text);
}

std::mutex g_default_mutex;
std::optional<fs::path> g_default_folder;

}  // namespace

std::optional<fs::path> data_location_from_text(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  std::string_view named = trim_unicode_white_space(text);
  while (!named.empty() && named.front() == '"') named.remove_prefix(1);
  while (!named.empty() && named.back() == '"') named.remove_suffix(1);
  if (named.empty()) return std::nullopt;
  return fs::path(std::string(named));
}

// The executable's own folder, except inside an application bundle
// ("<name>.app/Contents/MacOS"), whose data belongs beside the bundle as a whole.
fs::path locate_app_folder(Platform& platform) {
  const fs::path exe = platform.executable_path();
  if (exe.empty() || !exe.has_parent_path()) return fs::path(".");
  const fs::path folder = exe.parent_path();
  const fs::path contents = folder.parent_path();
  const fs::path bundle = contents.parent_path();
  if (folder.filename() == "MacOS" && contents.filename() == "Contents" &&
      bundle.extension() == ".app") {
    return bundle.has_parent_path() ? bundle.parent_path() : fs::path(".");
  }
  return folder;
}

fs::path find_default_data_folder(Platform& platform) {
  const fs::path app = locate_app_folder(platform);
  if (folder_takes_new_files(platform, app)) return app;
  const fs::path folder = home_folder(platform) / "Documents" / "Ledgerwick";
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  return folder;
}

fs::path default_data_folder(Platform& platform) {
  std::lock_guard lock(g_default_mutex);
  if (!g_default_folder) g_default_folder = find_default_data_folder(platform);
  return *g_default_folder;
}

void forget_default_data_folder() {
  std::lock_guard lock(g_default_mutex);
  g_default_folder.reset();
}

fs::path resolve_data_folder(Platform& platform) {
  const fs::path app = locate_app_folder(platform);
  if (auto named = read_pointer(app)) return *named;
  const fs::path fallback = default_data_folder(platform);
  if (auto named = read_pointer(fallback)) return *named;
  return fallback;
}

}  // namespace lw
