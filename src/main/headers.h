// The few arguments of a byte-body command travel in request headers; these read them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "main/command.h"

namespace lw {

// The header `name` (matched without regard to case) as UTF-8 text: percent-decoded, each
// invalid UTF-8 sequence replaced by U+FFFD. Absent when missing, or when any byte of its
// value is neither a tab nor printable ASCII (0x20 to 0x7E).
std::optional<std::string> read_text_header(const CommandCall& call, std::string_view name);

// The bytes a percent-encoded text stands for: "%" and two hex digits (either case) give
// that byte; any other "%" stays as it is; "+" is a plain character. Never fails.
std::string percent_decode(std::string_view text);

// The raw body of a byte-body command (an empty body is a body), or "Expected file
// contents." when the call carried a JSON body. The view lives as long as the call.
std::expected<std::string_view, std::string> require_raw_body(const CommandCall& call);

}  // namespace lw
