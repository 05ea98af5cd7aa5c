/*
 * Builds the sentences for failed file operations. Each public overload picks a verb and a reason,
 * and one shared helper joins them with the path. Error numbers are first turned into text by
 * system_reason, while an error_code supplies its own message.
 */
#include "main/file_errors.h"

#include <cstring>

#include "main/utf8.h"

namespace lw {
namespace {

std::string message(std::string_view verb, const std::filesystem::path& path,
                    const std::string& reason) {
  // Verb "read", path /a/b and reason "Permission denied" give "Could not read /a/b: Permission
  // denied".
  return "Could not " + std::string(verb) + " " + path_text(path) + ": " + reason;
}

}  // namespace

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string system_reason(int error_number) {
  // The generic category is the one whose values are errno numbers, so pass errno itself, not a
  // negated or library-specific code.
  return std::generic_category().message(error_number);
}

std::string could_not_create(const std::filesystem::path& folder, const std::error_code& error) {
  return message("create", folder, error.message());
}
std::string could_not_write(const std::filesystem::path& file, const std::error_code& error) {
  return message("write", file, error.message());
}
std::string could_not_read(const std::filesystem::path& file, const std::error_code& error) {
  return message("read", file, error.message());
}

std::string could_not_create(const std::filesystem::path& folder, int error_number) {
  return message("create", folder, system_reason(error_number));
}
std::string could_not_write(const std::filesystem::path& file, int error_number) {
  return message("write", file, system_reason(error_number));
}
std::string could_not_read(const std::filesystem::path& file, int error_number) {
  return message("read", file, system_reason(error_number));
}

}  // namespace lw
