// Reading a whole file without exceptions.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace lw {

// The whole content of `path`; fails with the system's error number (a folder gives EISDIR).
std::expected<std::string, int> read_whole_file(const std::filesystem::path& path);

}  // namespace lw
