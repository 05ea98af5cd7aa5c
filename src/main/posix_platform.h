// The Platform of a Linux process, from /proc, the C library and the kernel.
#pragma once

#include "main/platform.h"

namespace lw {

// Opening paths and URIs needs the desktop's opener, which lives in the GTK host; here both
// answer that they are not available, so the host wraps this class to supply them.
class PosixPlatform : public Platform {
 public:
  std::filesystem::path executable_path() override;
  std::optional<std::string> env(const std::string& name) override;
  std::int64_t unix_time() override;
  std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path,
                                             bool reveal) override;
  std::expected<void, std::string> open_uri(const std::string& uri) override;
  MemoryInfo memory() override;
  unsigned processor_count() override;
};

// MemTotal and MemAvailable (in MiB) from the text of /proc/meminfo; a figure that is
// missing reads as 0. Older kernels without MemAvailable: MemFree + Buffers + Cached.
MemoryInfo parse_meminfo(std::string_view text);

}  // namespace lw
