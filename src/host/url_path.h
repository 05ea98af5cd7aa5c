// Small helpers for the paths of app:// and extras:// requests.
#pragma once

#include <string>
#include <string_view>

namespace lw {

// The bytes a URL path stands for: "%" and two hex digits become that byte; any other "%"
// stays as it is; "+" is a plain character. Never fails.
std::string url_path_decode(std::string_view path);

}  // namespace lw
