/*
 * Checks how the text headers and the body of a raw command call are read. A header value is found
 * by name without regard to case, refused if it holds bytes outside printable ASCII and tab, then
 * percent-decoded and made valid UTF-8. The pieces are tested singly through percent_decode and
 * utf8_lossy, and together through read_text_header. The body is given out by require_raw_body,
 * which turns down calls that are not raw.
 */
#include "main/headers.h"

#include <gtest/gtest.h>

#include "main/utf8.h"

namespace lw {
namespace {

// The headers are stored exactly as given, with no folding or decoding, so the functions under
// test have to do both.
CommandCall raw_call(std::map<std::string, std::string> headers, std::string body = "") {
  CommandCall call;
  call.name = "add_pdf";
  call.body_kind = CommandCall::Body::Raw;
  call.body = std::move(body);
  call.headers = std::move(headers);
  return call;
}

TEST(PercentDecode, FollowsTheHeaderRules) {
  struct Case {
    std::string encoded;
    std::string bytes;
  };
  // A percent sign without two hex digits after it stays as it is, and reading goes on with the
  // next character. In "%%41" the first sign is followed by "%4" and is kept, then "%41" becomes
  // "A". A plus sign is not a space.
  const Case cases[] = {
      {"Caf%C3%A9", "Caf\xC3\xA9"},
      {"100%", "100%"},
      {"%zz", "%zz"},
      {"%%41", "%A"},
      {"a+b", "a+b"},
      {"%FF", "\xFF"},
      {"%e2%82%ac", "\xE2\x82\xAC"},  // lower-case digits
      {"%4", "%4"},                   // too near the end
      {"%", "%"},
      {"%4g", "%4g"},
      {"%00", std::string(1, '\0')},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percent_decode(c.encoded), c.bytes) << c.encoded;
  }
}

TEST(ReadTextHeader, DecodesToUtf8AndReplacesInvalidBytes) {
  // The single byte FF and the cut-off C3 are legal percent codes but not UTF-8, so each comes
  // back as one U+FFFD.
  const auto call = raw_call({{"x-file-name", "Caf%C3%A9"}, {"x-folder", "%FF"},
                              {"x-id", "a%C3"}, {"x-info", "%7B%22a%22%3A1%7D"}});
  EXPECT_EQ(read_text_header(call, "x-file-name"), "Caf\xC3\xA9");
  EXPECT_EQ(read_text_header(call, "x-folder"), "\xEF\xBF\xBD");
  EXPECT_EQ(read_text_header(call, "x-id"), "a\xEF\xBF\xBD");
  EXPECT_EQ(read_text_header(call, "x-info"), "{\"a\":1}");
}

TEST(ReadTextHeader, NamesMatchWithoutRegardToCase) {
  const auto call = raw_call({{"X-File-Name", "a.pdf"}});
  EXPECT_EQ(read_text_header(call, "x-file-name"), "a.pdf");
  EXPECT_EQ(read_text_header(call, "X-FILE-NAME"), "a.pdf");
  // The whole name has to match; the beginning of a stored name is not enough.
  EXPECT_EQ(read_text_header(call, "x-file"), std::nullopt);
}

TEST(ReadTextHeader, RefusesValuesWithBytesOutsidePrintableAsciiAndTab) {
  struct Case {
    std::string value;
    bool kept;
  };
  // The check is on the value as sent: a raw é is refused, though the same letter written as
  // %C3%A9 is accepted. The explicit length of 5 keeps the NUL and the x after it in the string.
  const Case cases[] = {
      {"plain text", true},  {"tab\there", true},     {"~ and space", true},
      {"", true},            {"caf\xC3\xA9", false},  {"line\nbreak", false},
      {std::string("nul\0x", 5), false}, {"del\x7F", false}, {"cr\r", false},
  };
  for (const Case& c : cases) {
    const auto call = raw_call({{"x-day", c.value}});
    EXPECT_EQ(read_text_header(call, "x-day").has_value(), c.kept) << c.value;
  }
  // A missing header gives nullopt, while an empty one counts as present.
  EXPECT_EQ(read_text_header(raw_call({}), "x-day"), std::nullopt);
}

TEST(RequireRawBody, GivesTheBodyOnlyForRawCalls) {
  // An empty body is still a body here. Refusing empty files is left to the command.
  const auto empty = raw_call({}, "");
  ASSERT_TRUE(require_raw_body(empty).has_value());
  EXPECT_EQ(*require_raw_body(empty), "");
  EXPECT_EQ(*require_raw_body(raw_call({}, std::string("%PDF\0", 5))),
            std::string_view("%PDF\0", 5));

  // The body kind is left at its default, which is not raw, so the call is refused whatever the
  // body holds.
  CommandCall json;
  json.name = "add_pdf";
  json.body = "{}";
  EXPECT_EQ(require_raw_body(json).error(), "Expected file contents.");
  json.body = "";
  EXPECT_EQ(require_raw_body(json).error(), "Expected file contents.");
}

TEST(Utf8Lossy, ReplacesEachInvalidSequenceOnce) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // A sequence that starts well and is cut short becomes one replacement. Where the second byte is
  // already impossible after the lead, every byte is replaced by itself, so a surrogate gives
  // three. The literal "a\x80" is split before "b" because b is a hex digit and would be read as
  // part of the escape.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // a whole four-byte sequence
      {"\xF0\x9F\x98", r},                       // cut short: one replacement
      {"\xF0\x9F\x98z", r + "z"},
      {"\xC0\xAF", r + r},                       // overlong lead, then a lone continuation
      {"\xED\xA0\x80", r + r + r},               // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
      {"\xFF\xFE", r + r},
      {"a\x80" "b", "a" + r + "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

}  // namespace
}  // namespace lw
