// UTF-8 checks and Unicode white-space trimming for texts that users write (pointer files,
// file names).
#pragma once

#include <string>
#include <string_view>

namespace lw {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// True for the characters of Unicode's White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` without Unicode white space at either end; invalid UTF-8 bytes count as text.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace lw
