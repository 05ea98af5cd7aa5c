// The opener of the automation build: instead of starting programs it records what would
// have been opened, one JSON line per call, so end-to-end tests can check it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lw {

// Appends {"op":<op>,"target":<target>} and a line end to `log` (created when missing) in
// one write. Fails with "Could not write <log>: <reason>".
std::expected<void, std::string> append_opener_record(const std::filesystem::path& log,
                                                      std::string_view op,
                                                      std::string_view target);

}  // namespace lw
