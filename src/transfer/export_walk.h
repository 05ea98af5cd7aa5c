// Which files of the data folder go into an export, and the walk that adds a folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/zip_writer.h"

namespace lw {

// True when the path's file name has an extension equal to `extension` in any ASCII case.
bool has_extension(const std::filesystem::path& path, std::string_view extension);

// True for a user template file: extension "bin" when `is_protected`, else "zip", and a
// name without the extension that is a valid template id.
bool is_template_file(const std::filesystem::path& path, bool is_protected);

// The listed paths that are plain user template files.
std::vector<std::filesystem::path> export_zip_candidates(
    const std::vector<std::filesystem::path>& listing);

// Which files a walk takes.
enum class ExportFilter {
  Pdf,                // extension "pdf"
  Bin,                // extension "bin"
  Log,                // extension "log"
  PlainTemplate,      // a plain template file directly in the walked folder
  ProtectedTemplate,  // a protected template file directly in the walked folder
  Media,              // a media library file directly in the walked folder
  Every,              // every file
};

// Whether `inner`, a file's path inside the walked folder, passes `filter`.
bool export_filter_accepts(ExportFilter filter, const std::filesystem::path& inner);

// Adds the files of `folder` (relative to the folder `root_fd`, which is `root` in messages)
// at any depth, sorted by path, as `prefix` + their path inside it: only names that are
// valid UTF-8, pass the filter and do not end in ".tmp". Links are followed only while they
// stay inside the root, and a folder is never entered twice on one path; anything but
// folders and regular files is passed over. A folder that cannot be listed adds nothing.
// Fails with "Could not read <path>: <reason>" or the zip writer's reason.
std::expected<void, std::string> add_folder_to_zip(ZipWriter& zip, int root_fd,
                                                   const std::filesystem::path& root,
                                                   const std::filesystem::path& folder,
                                                   std::string_view prefix, ExportFilter filter);

}  // namespace lw
