// Reading a whole file without exceptions.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>

namespace lw {

// The whole content of the regular file `path`, at most `limit` bytes; fails with the
// system's error number: a link at the last name ELOOP, a folder EISDIR, a FIFO or device
// EINVAL (without waiting for a writer), a larger file EFBIG.
std::expected<std::string, int> read_whole_file(
    const std::filesystem::path& path,
    std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace lw
