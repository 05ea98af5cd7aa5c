// Adding a file that must never replace one already there, and never appear half-written.
#pragma once

#include <expected>
#include <cstddef>
#include <filesystem>
#include <string>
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

// Copies the regular file `from` to `to` (both under `root`) unless something already has
// the name `to`; the copy is made under a temporary name and moved in only while the name
// stays free (as add_new_file_beneath does). Missing folders of `to` are made. True when a copy
// exists afterwards (made now or before), false when it could not be made or `from` is
// larger than `limit` bytes.
bool copy_file_once_beneath(const std::filesystem::path& root, const std::filesystem::path& from,
                            const std::filesystem::path& to, std::size_t limit);

// Moves the file `from` of the folder `from_fd` to `to` in the folder `to_fd` only if nothing
// (file, folder or link) has that name. True when moved, false when the name was taken (the
// file then stays where it was); fails with the system's error number. Flushes nothing: the
// caller syncs the folders once it has moved all it moves.
std::expected<bool, int> move_unless_taken(int from_fd, const std::string& from, int to_fd,
                                           const std::string& to);

}  // namespace lw
