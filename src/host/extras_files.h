// Answers for the extras:// scheme, without GTK, so the rules are tested headless.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "host/ipc_request.h"

namespace lw {

// The answer for `path` (the request URL's path without its query, "/" when empty) in the
// extras folder `folder`. Headers come in the order Content-Type, Access-Control-Allow-Origin
// ("*"), Cache-Control ("no-cache"). Until the extras package can be installed nothing is
// served: every path answers 404 "Not in the extras.". Never fails.
HttpAnswer serve_extras_file(const std::filesystem::path& folder, std::string_view path);

}  // namespace lw
