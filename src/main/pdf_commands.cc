#include "main/pdf_commands.h"

#include <cstdint>
#include <system_error>

#include "main/atomic_write.h"
#include "main/data_folder.h"
#include "main/file_errors.h"
#include "main/unicode_text.h"
#include "main/utf8.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// An extension longer than this is treated as part of the name when a name is cut.
constexpr std::size_t kMaxKeptExtensionBytes = 32;

bool becomes_space(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  // Bidirectional embeddings, overrides and isolates would show the name in another order
  // than it is stored ("evil\u202Efdp.exe").
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return true;
  switch (c) {
    case U'\\': case U'/': case U':': case U'*': case U'?':
    case U'<': case U'>': case U'|': case U'"':
      return true;
    default:
      return false;
  }
}

// `text` (valid UTF-8) cut to at most `limit` bytes without splitting a character.
std::string_view cut_at_character(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// `name` (valid UTF-8) no longer than kMaxFileNameBytes: the part before a short extension
// is cut so that the extension (".pdf", ".zip") survives.
std::string cap_file_name(const std::string& name, std::size_t limit) {
  if (name.size() <= limit) return name;
  std::string_view extension;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtensionBytes) {
    extension = std::string_view(name).substr(dot);
  }
  const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
  std::string out(cut_at_character(stem, limit - extension.size()));
  if (extension.empty()) {
    // The cut may uncover white space or points at the end; a name never ends in either.
    for (std::size_t before = 0; before != out.size();) {
      before = out.size();
      while (out.ends_with('.')) out.pop_back();
      const std::string_view kept = trim_unicode_white_space(out);
      out.resize(static_cast<std::size_t>(kept.data() - out.data()) + kept.size());
    }
  }
  out += extension;
  return out;
}

std::string trim_dots(std::string_view text) {
  const std::size_t begin = text.find_first_not_of('.');
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of('.');
  return std::string(text.substr(begin, end - begin + 1));
}

// True when `text` (valid UTF-8) holds nothing but "." and white space (also when empty).
bool only_points_and_white_space(std::string_view text) {
  for (const char32_t c : decode_characters(text)) {
    if (c != U'.' && !is_unicode_white_space(c)) return false;
  }
  return true;
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string cleaned;
  cleaned.reserve(name.size());
  for (const char32_t c : decode_characters(name)) append_utf8(cleaned, becomes_space(c) ? U' ' : c);
  // White space first, then points, once each: a space uncovered by the point trim stays
  // (". x" keeps " x"). A name of nothing but points and white space has no name left in it
  // at all, so it falls back to the default rather than becoming a file named " ".
  std::string result = trim_dots(trim_unicode_white_space(cleaned));
  if (only_points_and_white_space(result)) return "Invoice.pdf";
  return cap_file_name(result, kMaxFileNameBytes);
}

std::string pdf_folder_name(const std::optional<std::string>& folder) {
  return folder && *folder == "Documents" ? "Documents" : "Invoices";
}

std::expected<std::string, std::string> save_pdf(const fs::path& data_folder,
                                                 std::string_view filename,
                                                 std::string_view bytes,
                                                 const std::optional<std::string>& folder) {
  return write_named_file(data_folder / pdf_folder_name(folder), filename, bytes);
}

std::expected<std::string, std::string> write_named_file(const fs::path& folder,
                                                         std::string_view filename,
                                                         std::string_view bytes) {
  // The cleaning turns separators into spaces and trims end points, so the name cannot climb
  // out of the folder.
  const std::string name = sanitize_file_name(filename);
  const fs::path path = folder / name;
  // Written beside the final name under a short temporary name of our own and renamed over
  // it (a failure names the file the user asked for), so a failed or interrupted write never leaves a cut-off file where the user's was,
  // and a user's own "X.tmp" is never touched. The folder is reached beneath its parent (the
  // data folder): a link planted in its place is refused.
  auto written = atomic_write_beneath(folder.parent_path(), path, bytes, TempName::Unique,
                                      FailureNames::Target);
  if (!written) return std::unexpected(written.error());
  return name;
}

std::expected<void, std::string> show_pdf(Platform& platform, const fs::path& data_folder,
                                          std::string_view filename,
                                          const std::optional<std::string>& folder) {
  const fs::path path = data_folder / pdf_folder_name(folder) / sanitize_file_name(filename);
  return platform.open_path(path, /*reveal=*/true);
}

CommandResult save_pdf(Platform& platform, std::string_view filename, std::string_view bytes,
                       const std::optional<std::string>& folder) {
  auto saved = save_pdf(resolve_data_folder(platform), filename, bytes, folder);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return Reply::of_json(std::move(*saved));
}

CommandResult show_pdf(Platform& platform, std::string_view filename,
                       const std::optional<std::string>& folder) {
  auto shown = show_pdf(platform, resolve_data_folder(platform), filename, folder);
  if (!shown) return std::unexpected(std::move(shown.error()));
  return Reply::null();
}

}  // namespace lw
