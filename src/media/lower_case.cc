/*
 * Lower-cases text one character at a time through sorted tables, with two cases handled apart:
 * the dotted capital I, which becomes two characters, and the capital sigma, whose form depends on
 * its neighbours. Those neighbours are read from the decoded input, not from the output built so
 * far.
 */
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
  // Finds the first range that starts after `c`, so only the one before it can hold `c`. This
  // needs ranges sorted by `first` that do not overlap.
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
  // The stride picks out every nth code: in a run from 0x100 with stride 2, 0x102 is mapped and
  // 0x101 stays as it is.
  if (c > run.last || (c - run.first) % run.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

// The first character that is not case-ignorable, walking from `at` by `step`, is cased.
bool cased_beyond_ignorable(std::u32string_view text, std::size_t at, bool forward) {
  while (forward ? at < text.size() : at > 0) {
    // Backwards, the index drops before the read, so the character at the starting position is
    // itself never examined.
    const char32_t c = forward ? text[at++] : text[--at];
    if (!is_case_ignorable(c)) return is_cased(c);
  }
  return false;
}

// A capital sigma ends a word when a cased character comes before it and none after it
// (case-ignorable characters such as apostrophes and marks skipped on both sides).
bool ends_word(std::u32string_view text, std::size_t at) {
  // A sigma standing alone has no cased character before it and so takes the ordinary small form.
  return cased_beyond_ignorable(text, at, false) &&
         !cased_beyond_ignorable(text, at + 1, true);
}


}  // namespace

std::string to_lower_case(std::string_view text) {
  const std::u32string characters = decode_characters(text);
  std::u32string lower;
  lower.reserve(characters.size());
  for (std::size_t at = 0; at < characters.size(); ++at) {
    const char32_t c = characters[at];
    if (c == kCapitalIWithDot) {
      // "i" plus a combining dot above, so the result can hold more characters than the input.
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
