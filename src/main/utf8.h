// Reading bytes of unknown origin as UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace lw {

// The bytes as valid UTF-8: each invalid or cut-off sequence becomes one U+FFFD (the
// largest prefix of a valid sequence counts as one). Never fails.
std::string utf8_lossy(std::string_view bytes);

}  // namespace lw
