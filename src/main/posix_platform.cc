/*
 * Asks the running system for its figures at each call and keeps nothing between calls. The memory
 * query reads the whole of /proc/meminfo and passes it to parse_meminfo, which works on text alone
 * and picks its lines through meminfo_kib. Failures come back as empty or default values or as
 * error texts, so callers have to check for them.
 */
#include "main/posix_platform.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/random.h>
#include <unistd.h>

#include "main/file_errors.h"
#include "main/helpers.h"

namespace lw {
namespace {

// The kB figure of one "Name:   1234 kB" line; nullopt when the line is not there.
std::optional<std::uint64_t> meminfo_kib(std::string_view text, std::string_view name) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // The colon must follow the name at once, so "Cached" matches neither "SwapCached:" nor a
    // longer name that merely begins with it. The size test comes first and keeps the index inside
    // the line.
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') {
      continue;
    }
    std::uint64_t value = 0;
    bool any = false;
    for (const char c : line.substr(name.size() + 1)) {
      if (c >= '0' && c <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        any = true;
      } else if (any) {
        break;
      }
    }
    if (any) return value;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

MemoryInfo parse_meminfo(std::string_view text) {
  MemoryInfo info;
  info.total_mib = meminfo_kib(text, "MemTotal").value_or(0) / 1024;
  if (const auto available = meminfo_kib(text, "MemAvailable")) {
    info.available_mib = *available / 1024;
  } else {
    // The kB figures are added before the division, so their remainders are not lost: 1000 + 1000
    // + 1000 gives 3000 / 1024 = 2, where dividing each first would give 0.
    info.available_mib = (meminfo_kib(text, "MemFree").value_or(0) +
                          meminfo_kib(text, "Buffers").value_or(0) +
                          meminfo_kib(text, "Cached").value_or(0)) /
                         1024;
  }
  return info;
}

std::filesystem::path PosixPlatform::executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return path;
}

std::optional<std::string> PosixPlatform::env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied, because a later change to the environment may invalidate the pointer. A variable that
  // is set but empty gives an empty string, not nullopt.
  return std::string(value);
}

std::int64_t PosixPlatform::unix_time() { return get_unix_time(); }

std::expected<void, std::string> PosixPlatform::random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // getrandom may deliver fewer bytes than asked, so each round requests only the rest. An empty
    // span makes no call and succeeds.
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_reason(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

std::expected<void, std::string> PosixPlatform::open_path(const std::filesystem::path&, bool) {
  return std::unexpected(std::string("Opening files is not available here."));
}

std::expected<void, std::string> PosixPlatform::open_uri(const std::string&) {
  return std::unexpected(std::string("Opening links is not available here."));
}

MemoryInfo PosixPlatform::memory() {
  std::ifstream file("/proc/meminfo");
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return parse_meminfo(text.str());
}

unsigned PosixPlatform::processor_count() {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf answers -1 on failure, which becomes 0 here instead of wrapping to a huge unsigned
  // number.
  return count > 0 ? static_cast<unsigned>(count) : 0;
}

}  // namespace lw
