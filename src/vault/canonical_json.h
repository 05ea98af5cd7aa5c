// The one text form of a JSON value that is signed and compared: keys in byte order, no
// white space, fixed string escapes and number forms, so equal values give equal bytes.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace lw {

using Json = nlohmann::json;

// The canonical text of `value`: objects with their keys in ascending byte order, no white
// space; strings with only the quote, the backslash and control characters escaped
// (\b \f \n \r \t by name, others as \u00xx) and everything else, "/" and non-ASCII
// included, as UTF-8 (invalid UTF-8 becomes U+FFFD); integers in plain decimal; other
// numbers in their shortest round-trip form, whole ones with ".0", exponents from 1e16 up
// and below 1e-5 as "1e16" and "1.5e-7". Never fails.
std::string canonical_json(const Json& value);

// Whether canonical_json(a) == canonical_json(b), found by walking both values side by side
// without building either text: a save compares whole data files and thousands of records,
// and this answers in the time a first difference takes to find. Never fails.
bool canonically_equal(const Json& a, const Json& b);

}  // namespace lw
