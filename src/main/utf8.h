// Reading bytes of unknown origin as UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace lw {

// The bytes as valid UTF-8: each invalid or cut-off sequence becomes one U+FFFD (the
// largest prefix of a valid sequence counts as one). Never fails.
std::string utf8_lossy(std::string_view bytes);

// The characters of a text; each invalid or cut-off UTF-8 sequence becomes one U+FFFD.
std::u32string decode_characters(std::string_view text);

// Appends the character `c` to `out` as UTF-8.
void append_utf8(std::string& out, char32_t c);

// The characters as UTF-8. Never fails.
std::string encode_characters(std::u32string_view characters);

}  // namespace lw
