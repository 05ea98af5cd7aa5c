#include "main/export_file.h"

#include <system_error>

#include "main/atomic_write.h"
#include "main/data_folder.h"
#include "main/file_errors.h"
#include "main/headers.h"
#include "main/pdf_commands.h"

namespace lw {

namespace fs = std::filesystem;

std::expected<std::string, std::string> write_export(const fs::path& data_folder,
                                                     std::string_view filename,
                                                     std::string_view bytes) {
  const fs::path folder = data_folder / kExportFolderName;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return std::unexpected(could_not_create(folder, error));

  // The cleaning turns separators into spaces and trims end points, so the name cannot climb
  // out of the folder.
  const std::string name = sanitize_file_name(filename);
  const fs::path path = folder / name;
  // Through a temporary file beside it and a rename, so a failed export never leaves a
  // cut-off zip where an earlier export of the same name was. "X.zip" goes through "X.tmp";
  // a name that already ends in ".tmp" appends another.
  const bool own_temporary = temporary_path(path, TempName::ReplaceExtension) == path;
  auto written =
      atomic_write(path, bytes, own_temporary ? TempName::AppendTmp : TempName::ReplaceExtension);
  if (!written) return std::unexpected(written.error());
  return name;
}

CommandResult export_file(Platform& platform, const CommandCall& call) {
  const std::string filename = read_text_header(call, "x-file-name").value_or(kDefaultExportName);
  auto body = require_raw_body(call);
  if (!body) return std::unexpected(body.error());

  const fs::path data_folder = resolve_data_folder(platform);
  auto written = write_export(data_folder, filename, *body);
  if (!written) return std::unexpected(std::move(written.error()));
  // The file is saved whether or not a file manager can show it.
  (void)platform.open_path(data_folder / kExportFolderName / *written, /*reveal=*/true);
  return Reply::of_json(std::move(*written));
}

}  // namespace lw
