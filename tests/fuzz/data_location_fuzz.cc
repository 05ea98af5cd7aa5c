// The data-location pointer file: any text names a folder or nothing, and a named folder is
// the text's own middle, never empty.
#include "fuzz_support.h"
#include "main/data_folder.h"
#include "main/unicode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lw::fuzz::require;
  const std::string_view text = lw::fuzz::text_of(data, size);
  const auto folder = lw::data_location_from_text(text);
  if (!folder) return 0;
  const std::string& named = folder->native();
  require(!named.empty(), "a named folder is never empty");
  require(lw::is_valid_utf8(named), "a named folder is valid UTF-8");
  require(text.find(named) != std::string_view::npos, "the folder is part of the text");
  require(named.front() != '"' && named.back() != '"', "quotes are cut");
  return 0;
}
