// Lossy UTF-8: any bytes become valid UTF-8, valid text is left alone, and trimming white
// space keeps text valid.
#include "fuzz_support.h"
#include "main/unicode_text.h"
#include "main/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lw::fuzz::require;
  const std::string_view bytes = lw::fuzz::text_of(data, size);
  const std::string text = lw::utf8_lossy(bytes);
  require(lw::is_valid_utf8(text), "lossy text is valid UTF-8");
  require(lw::utf8_lossy(text) == text, "valid text is left alone");
  require(lw::is_valid_utf8(bytes) == (text == bytes), "only invalid bytes change");
  const std::string_view trimmed = lw::trim_unicode_white_space(text);
  require(lw::is_valid_utf8(trimmed), "trimmed text stays valid");
  require(lw::trim_unicode_white_space(trimmed) == trimmed, "trimming twice changes nothing");
  return 0;
}
