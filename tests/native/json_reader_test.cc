/*
 * Checks the strict JSON reader, its limit on nesting and the wording it uses for values of the
 * wrong kind. read_json gives a value or a message fit to show, and read_json_document also takes
 * chosen top-level byte lists out of the tree and hands them back as strings. describe_json_value
 * and type_mismatch build the phrases for type errors.
 */
#include "main/json_reader.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(ReadJson, GivesTheReadersMessageWithoutItsTag) {
  EXPECT_EQ(read_json(R"({"a": [1, 2]})").value(), Json::parse(R"({"a": [1, 2]})"));
  const auto broken = read_json("{\"a\": tru}");
  ASSERT_FALSE(broken.has_value());
  // The message has to begin with the position, without the library's own prefix in front.
  EXPECT_TRUE(broken.error().starts_with("parse error at line 1, column ")) << broken.error();
  EXPECT_FALSE(read_json("").has_value());
  EXPECT_FALSE(read_json("{} x").has_value());
  EXPECT_FALSE(read_json("\"\xFF\"").has_value());  // not UTF-8
}

TEST(ReadJson, CapsTheNestingDepth) {
  // Gives that many empty arrays inside one another: two levels are "[[]]".
  const auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  EXPECT_TRUE(read_json(nested(kMaxJsonDepth)).has_value());
  // The limit is inclusive: 128 levels are read and 129 are refused.
  const auto too_deep = read_json(nested(kMaxJsonDepth + 1));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error(), "the JSON is nested more than 128 levels deep");
  // The cap has to act while reading. Building a million levels first could exhaust the stack.
  EXPECT_FALSE(read_json(nested(1'000'000)).has_value());
}

TEST(ReadJsonDocument, DivertsOnlyTopLevelByteLists) {
  const std::string_view keys[] = {"bytes"};
  auto document = read_json_document(R"({"bytes": [104, 105], "other": [1]})", keys);
  ASSERT_TRUE(document.has_value());
  // The diverted member is gone from the tree, so a caller must look for it in byte_lists. The
  // numbers 104 and 105 arrive there as the string "hi". A list under a key that was not asked for
  // stays ordinary JSON.
  EXPECT_EQ(document->root, Json::parse(R"({"other": [1]})"));
  ASSERT_EQ(document->byte_lists.count("bytes"), 1u);
  EXPECT_EQ(document->byte_lists.at("bytes").bytes, "hi");
  EXPECT_FALSE(document->byte_lists.at("bytes").error.has_value());

  // With an array at the top there are no keys to match, so nothing is diverted.
  auto top_array = read_json_document(R"([[1, 2]])", keys);
  ASSERT_TRUE(top_array.has_value());
  EXPECT_TRUE(top_array->byte_lists.empty());
}

TEST(DescribeJsonValue, NamesValuesLikeAJsonReader) {
  EXPECT_EQ(describe_json_value(Json(5)), "integer `5`");
  EXPECT_EQ(describe_json_value(Json(-5)), "integer `-5`");
  EXPECT_EQ(describe_json_value(Json(2.5)), "floating point `2.5`");
  EXPECT_EQ(describe_json_value(Json(false)), "boolean `false`");
  EXPECT_EQ(describe_json_value(Json("a\"b")), "string \"a\\\"b\"");
  // Long strings are cut to 40 characters and closed with an ellipsis, which keeps a large value
  // out of the message.
  EXPECT_EQ(describe_json_value(Json(std::string(100, 'x'))),
            "string \"" + std::string(40, 'x') + "\xE2\x80\xA6\"");
  EXPECT_EQ(type_mismatch(Json::array(), "a string"), "invalid type: sequence, expected a string");
}

}  // namespace
}  // namespace lw
