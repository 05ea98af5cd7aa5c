/*
 * Decodes UTF-8 strictly, one sequence at a time, and builds both validation and trimming on that
 * one decoder. Validation walks forward and stops at the first malformed sequence; trimming walks
 * in from each end and stops at the first character that is not white space, or at malformed
 * bytes. The trimmed result is a view into the caller's text, so it must not outlive that text.
 */
#include "main/unicode_text.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace lw {
namespace {

struct Decoded {
  char32_t value;
  std::size_t length;
};

// The well-formed UTF-8 sequence at `at`, or nothing when the bytes there are not one.
std::optional<Decoded> decode_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  // `at` must be below text.size(), as the lead byte is read before any length check.
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(at + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  // The bit pattern alone still admits bad values: E0 80 80 decodes to 0, below the 0x800 that
  // needs three bytes, and ED A0 80 to the surrogate 0xD800.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return Decoded{value, length};
}

// The start of the well-formed sequence that ends just before `end`, if there is one.
std::optional<std::pair<char32_t, std::size_t>> decode_before(std::string_view text,
                                                              std::size_t end) {
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    const std::size_t start = end - length;
    // The sequence must reach exactly to `end`. In "a" followed by a stray 0x80, the try at length
    // 2 decodes "a" with length 1, so nothing ends there.
    if (auto d = decode_at(text, start); d && d->length == length) {
      return std::pair{d->value, start};
    }
  }
  return std::nullopt;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // Runs of ASCII, most of any document, are passed over eight bytes at a time.
    std::uint64_t eight;
    if (text.size() - at >= sizeof eight) {
      std::memcpy(&eight, text.data() + at, sizeof eight);
      // Each mask byte tests one high bit, so a zero result means eight ASCII bytes in either byte
      // order.
      if ((eight & 0x8080808080808080ULL) == 0) {
        at += sizeof eight;
        continue;
      }
    }
    const auto d = decode_at(text, at);
    if (!d) return false;
    at += d->length;
  }
  return true;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto d = decode_at(text, begin);
    if (!d || !is_unicode_white_space(d->value)) break;
    begin += d->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Cutting the front off keeps the backward step from reaching before `begin`; the offsets are
    // then relative to `begin`.
    const auto d = decode_before(text.substr(begin), end - begin);
    if (!d || !is_unicode_white_space(d->first)) break;
    end = begin + d->second;
  }
  return text.substr(begin, end - begin);
}

}  // namespace lw
