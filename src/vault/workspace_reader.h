// Reading the workspace document the page sends to a protected save. It holds thousands of
// records in a few top-level lists; they are read side by side on several threads.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lw {

using Json = nlohmann::json;

// The JSON value of `text`, exactly as read_json reads it (same value, same depth cap), or
// nothing when read_json would fail. A large top-level object has its members' list
// elements read on several threads; anything unusual in its layout is read by read_json
// itself. Never throws for bad input.
std::optional<Json> read_workspace_json(std::string_view text);

}  // namespace lw
