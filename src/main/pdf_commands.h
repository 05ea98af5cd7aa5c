// Saving PDFs into the data folder's "Invoices" or "Documents" folder and revealing them,
// with the file-name cleaning that every file the page names goes through.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "main/command.h"
#include "main/platform.h"

namespace lw {

// The longest file name, in bytes, that the file systems we write to accept.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// A file name safe to create in a folder of ours: controls and \ / : * ? < > | " become
// spaces, Unicode white space and then "." are trimmed from both ends, "Invoice.pdf" when
// nothing is left, and a name over 255 bytes is cut at a character boundary keeping its
// extension. Invalid UTF-8 bytes become U+FFFD. Never fails.
std::string sanitize_file_name(std::string_view name);

// "Documents" when `folder` is exactly "Documents", else "Invoices". Never fails.
std::string pdf_folder_name(const std::optional<std::string>& folder);

// Writes `bytes` as the cleaned `filename` into `folder` (created with its parents), replacing
// a file of that name in one step through a temporary file beside it; answers the name used.
// `folder` itself is reached beneath its parent without following a link. Fails with "Could not create " or "Could not write " + path + ": " + the system's reason;
// an old file of that name then stays whole.
std::expected<std::string, std::string> write_named_file(const std::filesystem::path& folder,
                                                         std::string_view filename,
                                                         std::string_view bytes);

// Writes `bytes` as the cleaned `filename` into the PDF folder of `data_folder`, replacing
// a file of that name in one step; answers the name used. Fails with "Could not create "
// or "Could not write " + path + ": " + the system's reason; the old file then stays whole.
std::expected<std::string, std::string> save_pdf(const std::filesystem::path& data_folder,
                                                 std::string_view filename,
                                                 std::string_view bytes,
                                                 const std::optional<std::string>& folder);

// Reveals the PDF that `save_pdf` would write in the file manager (not checking that it
// exists); fails with the opener's reason when it cannot be started.
std::expected<void, std::string> show_pdf(Platform& platform,
                                           const std::filesystem::path& data_folder,
                                           std::string_view filename,
                                           const std::optional<std::string>& folder);

// save_pdf as a command: the same in the data folder found afresh; answers the name as text.
CommandResult save_pdf(Platform& platform, std::string_view filename, std::string_view bytes,
                       const std::optional<std::string>& folder);

// show_pdf as a command: answers null, or the opener's reason.
CommandResult show_pdf(Platform& platform, std::string_view filename,
                       const std::optional<std::string>& folder);

}  // namespace lw
