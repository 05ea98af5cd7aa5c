// The quarantine: files the app will not use but must not destroy (a protected file no
// key opens, a sealed file no vault owns) are moved under "quarantine/" in the data folder,
// keeping their path below it, so a person can still take them back by hand.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lw {

// Moves `file` (beneath `data_folder`) to "quarantine/<its relative path>", or to that
// name followed by ".1", ".2" … when taken, never over an earlier one, and syncs both
// folders. Gives the new path relative to the data folder, or nothing when it could not be
// moved (the file then stays where it was).
std::optional<std::string> move_to_quarantine(const std::filesystem::path& data_folder,
                                              const std::filesystem::path& file);

}  // namespace lw
