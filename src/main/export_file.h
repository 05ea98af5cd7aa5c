// Exporting a template or language pack as a file the user can take elsewhere: it lands in
// the data folder's "Templates" folder (not the store's own "templates" folder).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "main/command.h"
#include "main/platform.h"

namespace lw {

// The name of the folder exported files go into, inside the data folder.
inline constexpr const char* kExportFolderName = "Templates";

// The file name used when the page names none.
inline constexpr const char* kDefaultExportName = "Template.zip";

// Writes `bytes` as the cleaned `filename` into "Templates" of `data_folder` (created with
// its parents), replacing a file of that name in one step; answers the name used. Fails with
// "Could not create " or "Could not write " + path + ": " + the system's reason; an older
// file of that name then stays whole.
std::expected<std::string, std::string> write_export(const std::filesystem::path& data_folder,
                                                     std::string_view filename,
                                                     std::string_view bytes);

// export_file as a command: the raw body written under the header `x-file-name` ("Template.zip"
// when missing) in the data folder found afresh, then revealed (a failed reveal is ignored);
// answers the name as text. Fails with "Expected file contents." for a JSON body, or as
// `write_export`. Needs no sign-in: the file holds nothing the page did not already hold.
CommandResult export_file(Platform& platform, const CommandCall& call);

}  // namespace lw
