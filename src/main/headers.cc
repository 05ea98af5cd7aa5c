/*
 * Reads the text headers and raw body of a call. A header value is checked as plain ASCII first,
 * then percent-decoded, then repaired as UTF-8.
 */
#include "main/headers.h"

#include <algorithm>

#include "main/utf8.h"

namespace lw {
namespace {

// Folds only A to Z, so the match does not depend on the locale.
bool same_name(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

bool is_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> read_text_header(const CommandCall& call, std::string_view name) {
  for (const auto& [header, value] : call.headers) {
    if (!same_name(header, name)) continue;
    // The first header with a matching name decides: if its value is refused, later duplicates are
    // not tried.
    if (!is_header_text(value)) return std::nullopt;
    // Decoding comes first because one character may span several escapes: "%C3%A9" becomes the
    // two bytes of a single "é".
    return utf8_lossy(percent_decode(value));
  }
  return std::nullopt;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist, so "%4" at the end of the text is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits, and the loop steps past the "%". Decoded bytes are not scanned
        // again: "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::expected<std::string_view, std::string> require_raw_body(const CommandCall& call) {
  if (call.body_kind != CommandCall::Body::Raw) {
    return std::unexpected(std::string("Expected file contents."));
  }
  return std::string_view(call.body);
}

}  // namespace lw
