// Unicode text as characters, and its full lower case, the same on every machine whatever
// the locale.
#pragma once

#include <string>
#include <string_view>

namespace lw {

// Unicode's full lower-case mapping: "ÄRGER" gives "ärger", "İ" gives "i̇", and a capital
// sigma at the end of a word gives "ς". Invalid UTF-8 becomes U+FFFD. Never fails.
std::string to_lower_case(std::string_view text);

}  // namespace lw
