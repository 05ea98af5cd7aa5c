/*
 * Checks the small helpers for JSON members, hex, SHA-256, the clock and day names. The JSON
 * getters must give an empty result rather than fail on a missing member, a member of another kind
 * or a value that is no object. The tests are independent of one another and need no folder or
 * platform.
 */
#include "main/helpers.h"

#include <gtest/gtest.h>

#include <chrono>

namespace lw {
namespace {

TEST(GetTextField, GivesTheStringMemberOrEmpty) {
  const Json value = Json::parse(R"({"name": "Ana", "n": 5, "z": null, "o": {}})");
  EXPECT_EQ(get_text_field(value, "name"), "Ana");
  EXPECT_EQ(get_text_field(value, "n"), "");
  EXPECT_EQ(get_text_field(value, "z"), "");
  EXPECT_EQ(get_text_field(value, "o"), "");
  EXPECT_EQ(get_text_field(value, "missing"), "");
  // A string value equal to the key, or an array whose element has it, is not an object with that
  // member.
  EXPECT_EQ(get_text_field(Json("name"), "name"), "");
  EXPECT_EQ(get_text_field(Json::parse(R"([{"name": "x"}])"), "name"), "");
}

TEST(GetArrayField, GivesTheArrayElementsOrNothing) {
  const Json value = Json::parse(R"({"list": [1, "a", null], "obj": {"a": 1}, "s": "x"})");
  const auto list = get_array_field(value, "list");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], "a");
  EXPECT_TRUE(list[2].is_null());
  // An object is not turned into a list of its values.
  EXPECT_TRUE(get_array_field(value, "obj").empty());
  EXPECT_TRUE(get_array_field(value, "s").empty());
  EXPECT_TRUE(get_array_field(value, "missing").empty());
  EXPECT_TRUE(get_array_field(Json::array({1}), "list").empty());
}

TEST(EncodeHex, WritesLowerCaseDigitPairs) {
  // The length is given because the text starts with a NUL, at which a plain C string would end.
  EXPECT_EQ(encode_hex(std::string_view("\x00\xAB\x10", 3)), "00ab10");
  const std::uint8_t all[] = {0x00, 0x0F, 0xF0, 0xFF};
  EXPECT_EQ(encode_hex(std::span<const std::uint8_t>(all)), "000ff0ff");
}

TEST(HashSha256Hex, MatchesKnownDigests) {
  EXPECT_EQ(hash_sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hash_sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(GetUnixTime, IsTheSystemClockInWholeSeconds) {
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The clock read before the call is the lower bound, and five seconds are allowed for a slow
  // machine.
  const std::int64_t now = get_unix_time();
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 5);
}

TEST(SanitizeDay, KeepsAtMostTenDigitsAndDashes) {
  struct Case {
    std::string day;
    std::string kept;
  };
  // Characters are filtered first and the limit of ten is applied to what remains. With é and the
  // slashes dropped, the seventh row leaves "20240506-98", which is cut to "20240506-9". Dots and
  // slashes never survive, so the result can't lead to another folder. The order of digits and
  // dashes is not checked.
  const Case cases[] = {
      {"2024-05-06", "2024-05-06"},
      {"2024-05-06-1234", "2024-05-06"},
      {"2024/05/06", "20240506"},
      {"", ""},
      {"letters", ""},
      {"../2024-05-06", "2024-05-06"},
      {"20\xC3\xA9" "24/05/06-98", "20240506-9"},  // dropped characters do not count
      {"12345678901234", "1234567890"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_day(c.day), c.kept) << c.day;
}

}  // namespace
}  // namespace lw
