// Unicode text as characters, and its full lower case, the same on every machine whatever
// the locale.
#pragma once

#include <string>
#include <string_view>

namespace lw {

// The characters of a text; each invalid or cut-off UTF-8 sequence becomes one U+FFFD.
std::u32string decode_characters(std::string_view text);

// The characters as UTF-8. Never fails.
std::string encode_characters(std::u32string_view characters);

// Unicode's full lower-case mapping: "ÄRGER" gives "ärger", "İ" gives "i̇", and a capital
// sigma at the end of a word gives "ς". Invalid UTF-8 becomes U+FFFD. Never fails.
std::string to_lower_case(std::string_view text);

}  // namespace lw
