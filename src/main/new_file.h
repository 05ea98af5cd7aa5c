// Adding a file that must never replace one already there, and never appear half-written.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace lw {

// Writes `bytes` to a temporary file beside `target`, flushes it, and moves it into place
// only if nothing (file, folder or link) has that name, even when another writer races us.
// Answers true when added, false when the name was taken; fails with the system's error,
// leaving no temporary file behind. The parent folder must exist.
std::expected<bool, std::error_code> add_new_file(const std::filesystem::path& target,
                                                  std::string_view bytes);

// The same, reaching `target` beneath `root` (the data folder) without following a link
// below it; a link on the way fails with ELOOP.
std::expected<bool, std::error_code> add_new_file_beneath(const std::filesystem::path& root,
                                                          const std::filesystem::path& target,
                                                          std::string_view bytes);

}  // namespace lw
