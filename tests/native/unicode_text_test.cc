#include "main/unicode_text.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(UnicodeText, ValidityFollowsTheStandardsLimits) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {"\xF4\x90\x80\x80", false},      // past U+10FFFF
      {"\xED\xA0\x80", false},          // a surrogate
      {"\xC0\xAF", false},              // overlong "/"
      {"\xE0\x80\xAF", false},          // overlong "/" in three bytes
      {"\xC3", false},                  // cut off
      {"\x80", false},                  // stray continuation byte
      {"caf\xE9", false},               // Latin-1
      {std::string("a\0b", 3), true},   // NUL is a character
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(UnicodeText, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text, trimmed;
  };
  const Case cases[] = {
      {" \t\r\n x y \v\f", "x y"},
      {"\xC2\x85\xC2\xA0x\xE2\x80\xA8\xE3\x80\x80", "x"},  // NEL, NBSP, LS, ideographic
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space is not
      {"   ", ""},
      {"", ""},
      {" \xFF ", "\xFF"},  // an invalid byte is text and stops the trim
      {"x \xA0", "x \xA0"},  // a lone continuation byte is not a no-break space
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace lw
