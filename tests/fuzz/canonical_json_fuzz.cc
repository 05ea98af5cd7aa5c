// Canonical JSON: the text of any value the reader accepts reads back as the same value, and
// writing that again gives the same bytes.
#include <cmath>

#include "fuzz_support.h"
#include "main/json_reader.h"
#include "vault/canonical_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lw::fuzz::require;
  const auto value = lw::read_json(lw::fuzz::text_of(data, size));
  if (!value) return 0;
  const std::string text = lw::canonical_json(*value);
  const auto again = lw::read_json(text);
  require(again.has_value(), "canonical text reads back");
  require(*again == *value, "canonical text is the same value");
  require(lw::canonical_json(*again) == text, "canonical text is idempotent");
  return 0;
}
