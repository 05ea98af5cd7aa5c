// Cleaning the names and tags people give images.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lw {

using Json = nlohmann::json;

inline constexpr std::size_t kMostNameCharacters = 120;
inline constexpr std::size_t kMostTagCharacters = 40;
inline constexpr std::size_t kMostTags = 20;

// The text without control characters (below 32, and 127 to 159), trimmed of Unicode white
// space at both ends, then cut to its first `most` characters (not bytes); nothing is
// trimmed after the cut. Invalid UTF-8 becomes U+FFFD. Never fails.
std::string clean_text(std::string_view text, std::size_t most);

// The tags of a JSON value: nothing unless it is an array; each element cleaned to 40
// characters (anything but a text counts as empty) and lower-cased; empty ones, repeats
// and any past the 20th kept are dropped. Never fails.
std::vector<std::string> clean_tags(const Json& value);

}  // namespace lw
