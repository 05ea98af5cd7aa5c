/*
 * Saves the raw body of a call as a named file in the export folder and then asks the platform to
 * reveal it. export_file gathers the name, body and data folder, and write_export does the
 * writing.
 */
#include "main/export_file.h"

#include <system_error>

#include "main/data_folder.h"
#include "main/headers.h"
#include "main/pdf_commands.h"

namespace lw {

namespace fs = std::filesystem;

std::expected<std::string, std::string> write_export(const fs::path& data_folder,
                                                     std::string_view filename,
                                                     std::string_view bytes) {
  return write_named_file(data_folder / kExportFolderName, filename, bytes);
}

CommandResult export_file(Platform& platform, const CommandCall& call) {
  const std::string filename = read_text_header(call, "x-file-name").value_or(kDefaultExportName);
  auto body = require_raw_body(call);
  // A JSON body ends the command here, before any folder is looked up or written.
  if (!body) return std::unexpected(body.error());

  // Resolved once, so the file written and the file revealed share the same folder.
  const fs::path data_folder = resolve_data_folder(platform);
  auto written = write_export(data_folder, filename, *body);
  if (!written) return std::unexpected(std::move(written.error()));
  // The file is saved whether or not a file manager can show it.
  (void)platform.open_path(data_folder / kExportFolderName / *written, /*reveal=*/true);
  return Reply::of_json(std::move(*written));
}

}  // namespace lw
