// Whether a data folder is protected.
#pragma once

#include <filesystem>

namespace lw {

// True when "vault.json" lies in the folder, or when that cannot be told: a folder that
// might be protected is never treated as a plain one, so nothing is written there unencrypted.
bool is_protected(const std::filesystem::path& data_folder);

}  // namespace lw
