/*
 * Turns a requested URL path into an HTTP-style answer taken from a file in one folder. The path
 * is first cut, decoded and normalised as text, then opened under the folder's real path, and the
 * open descriptor must prove to be a regular file inside that folder. The text check alone cannot
 * settle this, since a symbolic link may lead elsewhere. Small files come back as bytes, larger
 * ones as the open descriptor.
 */
#include "host/extras_files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "main/beneath.h"
#include "main/headers.h"
#include "main/utf8.h"

namespace lw {

namespace {

ExtrasAnswer extras_answer(int status, std::string content_type, std::string body) {
  ExtrasAnswer answer;
  answer.status = status;
  answer.headers = {{"Content-Type", std::move(content_type)},
                    {"Access-Control-Allow-Origin", "*"},
                    {"Cache-Control", "no-cache"}};
  answer.body = std::move(body);
  return answer;
}

ExtrasAnswer not_in_extras() { return extras_answer(404, "text/plain", "Not in the extras."); }

// The decoded relative path when the rules allow it: no ".." component, no leading ".",
// no NUL; empty and inner "." components dropped.
std::optional<std::string> allowed_path(std::string_view decoded) {
  // The dot test looks at the first character of the whole path only: ".a/b" and "./a" are
  // refused, while "a/.b" passes.
  if (decoded.empty() || decoded.front() == '.' || decoded.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string relative;
  std::size_t start = 0;
  // Runs up to and including start == size, where the last part is empty and dropped; the next
  // start is past the end and stops the loop. So "a//./b/" becomes "a/b".
  while (start <= decoded.size()) {
    std::size_t end = decoded.find('/', start);
    if (end == std::string_view::npos) end = decoded.size();
    const std::string_view part = decoded.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      if (!relative.empty()) relative += '/';
      relative += part;
    }
    start = end + 1;
  }
  if (relative.empty()) return std::nullopt;
  return relative;
}

// The real path behind an open descriptor, as the kernel names it.
std::optional<std::string> real_path_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link, target, sizeof target);
  // readlink adds no terminator and cuts a long target silently, so a result that fills the buffer
  // counts as a failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(length));
}

bool lies_inside(const std::string& inner, const std::string& folder) {
  // The separator test keeps sibling names out: for "/x/extras", "/x/extras/a" passes but
  // "/x/extras2/a" does not. Root already ends in its separator, and the folder itself is not
  // inside itself.
  return inner.size() > folder.size() && inner.starts_with(folder) &&
         (folder == "/" || inner[folder.size()] == '/');
}

}  // namespace

std::string extras_content_type(std::string_view decoded_path) {
  const std::size_t dot = decoded_path.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // A dot in a folder name does no harm: "v1.2/readme" yields "2/readme", which matches no known
  // type.
  std::string extension(decoded_path.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"wasm", "application/wasm"},
      {"json", "application/json"},
      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},
      {"webp", "image/webp"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"gif", "image/gif"},
      {"txt", "text/plain; charset=utf-8"},
      {"md", "text/plain; charset=utf-8"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"zip", "application/zip"},
  };
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return std::string(type);
  }
  return "application/octet-stream";
}

ExtrasAnswer serve_extras_file(const std::filesystem::path& folder, std::string_view path) {
  // Cut before decoding, so an encoded "%3F" or "%23" stays part of the file name.
  path = path.substr(0, path.find_first_of("?#"));
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const std::string decoded = utf8_lossy(percent_decode(path));
  const auto relative = allowed_path(decoded);
  if (!relative) return not_in_extras();

  char* folder_real = ::realpath(folder.c_str(), nullptr);
  if (folder_real == nullptr) return not_in_extras();
  const std::string folder_text = folder_real;
  ::free(folder_real);

  // Links are followed, but only to a file that still lies inside the extras: the check is
  // made on the opened file itself, so nothing can be swapped in between.
  const std::string full = folder_text + "/" + *relative;
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; the regular-file test below then turns both away.
  OwnedFd fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    return errno == EACCES ? extras_answer(500, "text/plain", "Could not read the file.")
                           : not_in_extras();
  }
  struct stat info;
  const auto real = real_path_of(fd.get());
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || !real ||
      !lies_inside(*real, folder_text)) {
    return not_in_extras();
  }
  // A file of exactly 1048576 bytes is still read whole; one byte more and the descriptor goes out
  // with an empty body.
  if (static_cast<std::uint64_t>(info.st_size) > kExtrasWholeReadBytes) {
    ExtrasAnswer answer = extras_answer(200, extras_content_type(decoded), "");
    answer.file = std::move(fd);
    answer.file_length = static_cast<std::uint64_t>(info.st_size);
    return answer;
  }
  auto body = read_open_file(fd.get(), kExtrasWholeReadBytes);
  if (!body) return extras_answer(500, "text/plain", "Could not read the file.");
  return extras_answer(200, extras_content_type(decoded), std::move(*body));
}

}  // namespace lw
