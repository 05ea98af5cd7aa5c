// The user templates of a protected folder, as stored: "templates/<id>.bin".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lw {

// The ids of the protected templates, sorted by bytes: the entries of "templates" whose
// extension is exactly "bin" and whose name without it is valid UTF-8 and a valid template
// id. Nothing is opened; a folder that cannot be read gives an empty list.
std::vector<std::string> list_protected_templates(const std::filesystem::path& data_folder);

}  // namespace lw
