// The page's bridge object, injected into the main frame at document start.
#pragma once

#include <string>
#include <string_view>

namespace lw {

// The JavaScript that defines `window.__LEDGERWICK__` with the per-launch token held in a
// closure. `token` must be plain ASCII letters and digits (it is embedded in a string).
std::string bridge_script(std::string_view token);

}  // namespace lw
