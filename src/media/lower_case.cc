#include "media/lower_case.h"

#include <algorithm>

#include "main/utf8.h"
#include "media/lower_case_table.h"

namespace lw {
namespace {

namespace table = lower_case_table;

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kCapitalIWithDot = 0x0130;

bool in_ranges(const table::CodeRange* ranges, std::size_t count, char32_t c) {
  const table::CodeRange* end = ranges + count;
  const auto found = std::upper_bound(ranges, end, c, [](char32_t value, const table::CodeRange& r) {
    return value < r.first;
  });
  return found != ranges && (found - 1)->last >= c;
}

bool is_case_ignorable(char32_t c) {
  return in_ranges(table::kCaseIgnorable, table::kCaseIgnorableCount, c);
}

bool is_cased(char32_t c) { return in_ranges(table::kCased, table::kCasedCount, c); }

char32_t lower_one(char32_t c) {
  const table::LowerRun* end = table::kLowerRuns + table::kLowerRunCount;
  const auto found = std::upper_bound(table::kLowerRuns, end, c,
                                      [](char32_t value, const table::LowerRun& run) {
                                        return value < run.first;
                                      });
  if (found == table::kLowerRuns) return c;
  const table::LowerRun& run = *(found - 1);
  if (c > run.last || (c - run.first) % run.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

// The first character that is not case-ignorable, walking from `at` by `step`, is cased.
bool cased_beyond_ignorable(std::u32string_view text, std::size_t at, bool forward) {
  while (forward ? at < text.size() : at > 0) {
    const char32_t c = forward ? text[at++] : text[--at];
    if (!is_case_ignorable(c)) return is_cased(c);
  }
  return false;
}

// A capital sigma ends a word when a cased character comes before it and none after it
// (case-ignorable characters such as apostrophes and marks skipped on both sides).
bool ends_word(std::u32string_view text, std::size_t at) {
  return cased_beyond_ignorable(text, at, false) &&
         !cased_beyond_ignorable(text, at + 1, true);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::u32string decode_characters(std::string_view text) {
  // After utf8_lossy every sequence is well formed, so the lead byte gives its length.
  const std::string valid = utf8_lossy(text);
  std::u32string characters;
  characters.reserve(valid.size());
  for (std::size_t at = 0; at < valid.size();) {
    const auto lead = static_cast<unsigned char>(valid[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F
                                                                                  : lead & 0x07;
    for (std::size_t i = 1; i < length; ++i) {
      value = (value << 6) | (static_cast<unsigned char>(valid[at + i]) & 0x3F);
    }
    characters += value;
    at += length;
  }
  return characters;
}

std::string encode_characters(std::u32string_view characters) {
  std::string out;
  out.reserve(characters.size());
  for (const char32_t c : characters) append_utf8(out, c);
  return out;
}

std::string to_lower_case(std::string_view text) {
  const std::u32string characters = decode_characters(text);
  std::u32string lower;
  lower.reserve(characters.size());
  for (std::size_t at = 0; at < characters.size(); ++at) {
    const char32_t c = characters[at];
    if (c == kCapitalIWithDot) {
      lower += U'i';
      lower += char32_t{0x0307};
    } else if (c == kCapitalSigma) {
      lower += ends_word(characters, at) ? kFinalSigma : kSmallSigma;
    } else {
      lower += lower_one(c);
    }
  }
  return encode_characters(lower);
}

}  // namespace lw
