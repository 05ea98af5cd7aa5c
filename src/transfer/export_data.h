// Exporting the data folder as one zip into its "Exports" folder: the whole workspace as it
// lies on disk, or a readable copy of what the signed-in person may see.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/command.h"
#include "main/platform.h"

namespace lw {

using Json = nlohmann::json;

// The folder exports go into, inside the data folder.
inline constexpr const char* kExportsFolderName = "Exports";

// Only the digits and "-" of `stamp`, in order, at most the first 20 of them. Never fails.
std::string clean_stamp(std::string_view stamp);

// The manifest "ledgerwick-export.json": {format, version 1, kind, protected, created} and
// each key of `extra` (replacing one of the same name), two-space indented, keys in byte
// order, no newline at the end.
std::string export_manifest(std::string_view kind, bool is_protected, const Json& extra,
                            std::int64_t created);

// The zip's file name: "Ledgerwick workspace <stamp>.zip" or, for `kind` exactly
// "readable", "Ledgerwick readable copy <stamp>.zip", the stamp cleaned.
std::string export_file_name(std::string_view kind, std::string_view stamp);

// Writes the export of `data_folder` into its "Exports" folder through "<name>.tmp" (removed
// again on every failure), records it in the activity log when someone is signed in, reveals
// it, and answers the file name. Fails with the rights sentence, "Sign in first.", "Could
// not create <path>: <reason>", "Could not read <path>: <reason>", the protected readers'
// sentences, "Could not write the zip: <reason>" or "Could not save <path>: <reason>".
std::expected<std::string, std::string> export_data(Platform& platform,
                                                    const std::filesystem::path& data_folder,
                                                    std::string_view kind, bool pdfs,
                                                    bool backups, std::string_view stamp);

// export_data as a command, in the data folder found afresh; answers the name as text.
CommandResult export_data_command(Platform& platform, std::string_view kind, bool pdfs,
                                  bool backups, std::string_view stamp);

}  // namespace lw
