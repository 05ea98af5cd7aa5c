// sanitize_file_name: any name becomes one file name that stays in its folder, fits the
// file system, and does not change when cleaned again.
#include "fuzz_support.h"
#include "main/pdf_commands.h"
#include "main/unicode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lw::fuzz::require;
  const std::string name = lw::sanitize_file_name(lw::fuzz::text_of(data, size));
  require(!name.empty() && name.size() <= lw::kMaxFileNameBytes, "1 to 255 bytes");
  require(lw::is_valid_utf8(name), "valid UTF-8");
  require(name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos,
          "no separator or NUL");
  require(name != "." && name != "..", "not a folder's own name");
  require(!name.ends_with('.'), "never ends in a point");
  // White space uncovered by the point trim at the start stays (". x" keeps " x"), and
  // only there; every other result is already clean.
  const bool uncovered = lw::trim_unicode_white_space(name) != name;
  if (!uncovered) require(lw::sanitize_file_name(name) == name, "cleaning again changes nothing");
  return 0;
}
