// A user template in a protected folder: its zip sealed as "templates/<id>.bin".
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "vault/session_keys.h"

namespace lw {

// "templates/" + id + ".bin" in the data folder; the id must have passed the id check.
std::filesystem::path build_template_path(const std::filesystem::path& data_folder,
                                          std::string_view id);

// The zip bytes of the protected template `id`, opened with the session's keys. Fails with
// "Invalid template id." (before any disk access), the vault's reading and trust sentences, "Could
// not read <path>: <reason>" (also when it does not exist), or "A template is damaged.",
// "A template was changed outside the app, so it is not trusted." or "You don't have
// access to a template.".
std::expected<std::string, std::string> read_template_file(
    const std::filesystem::path& data_folder, const SessionKeys& keys, std::string_view id);

}  // namespace lw
