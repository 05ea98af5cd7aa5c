// Answers for the extras:// scheme, without GTK, so the rules are tested headless.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/ipc_request.h"
#include "main/beneath.h"

namespace lw {

// The Content-Type for a decoded path: by the text after its last ".", ASCII letters
// lower-cased; "application/octet-stream" for an unknown extension or none.
std::string extras_content_type(std::string_view decoded_path);

// Files up to this size are read into the answer's body; larger ones are handed over open,
// to be sent in chunks, so a file of gigabytes never sits in memory whole.
inline constexpr std::uint64_t kExtrasWholeReadBytes = 1024 * 1024;

// An extras answer: the body itself, or, when `file` is open, a regular file of
// `file_length` bytes that stands for the body (read from its start).
struct ExtrasAnswer : HttpAnswer {
  OwnedFd file;
  std::uint64_t file_length = 0;
};

// The answer for `path` (the request URL's path; a query or fragment is cut off, "/" when
// empty) in the extras folder `folder`: 200 with the file's bytes (or, past
// kExtrasWholeReadBytes, the open file) and its content type;
// 404 "Not in the extras." for a refused path (".." anywhere, a leading ".", a NUL) or
// anything but a regular file whose real path lies inside the folder's real path; 500
// "Could not read the file." when it cannot be read. Headers come in the order
// Content-Type, Access-Control-Allow-Origin ("*"), Cache-Control ("no-cache"). Never fails.
ExtrasAnswer serve_extras_file(const std::filesystem::path& folder, std::string_view path);

}  // namespace lw
