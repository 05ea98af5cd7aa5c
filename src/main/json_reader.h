// Reading JSON text from outside the process: depth-capped, with large byte lists read
// straight into bytes instead of one JSON node per number.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lw {

using Json = nlohmann::json;

// Deeper nesting than this is refused; it keeps hostile input from exhausting the stack
// of code that walks the value recursively.
inline constexpr std::size_t kMaxJsonDepth = 128;

// A list of whole numbers 0 to 255, read as bytes.
struct ByteListRead {
  std::string bytes;
  // Why the list is not a byte list (the first bad element), in the style of `type_mismatch`.
  std::optional<std::string> error;
};

// A read JSON document. Members of the top-level object named as byte lists whose value is
// an array are kept in `byte_lists` and left out of `root`.
struct JsonDocument {
  Json root;
  std::map<std::string, ByteListRead, std::less<>> byte_lists;
};

// Parses `text` as one JSON value; members of a top-level object whose key is in
// `byte_list_keys` and whose value is an array go to `byte_lists`. Fails with the reader's
// message (syntax error, or nesting deeper than kMaxJsonDepth).
std::expected<JsonDocument, std::string> read_json_document(
    std::string_view text, std::span<const std::string_view> byte_list_keys);

// Parses `text` as one JSON value; fails with the reader's message.
std::expected<Json, std::string> read_json(std::string_view text);

// How a JSON reader names a value it did not expect: "integer `5`", "string \"abc\"",
// "floating point `5.0`", "boolean `true`", "null", "sequence", "map".
std::string describe_json_value(const Json& value);

// "invalid type: <description of found>, expected <expected>".
std::string type_mismatch(const Json& found, std::string_view expected);

}  // namespace lw
