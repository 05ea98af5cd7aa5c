#include "vault/canonical_json.h"

#include <gtest/gtest.h>

#include <limits>

namespace lw {
namespace {

TEST(VaultCanonicalJson, WritesParsedValuesInTheOneSignedForm) {
  struct Case {
    const char* json;
    const char* canonical;
  };
  const Case cases[] = {
      // Upper-case keys before lower-case ones, "/" not escaped, no white space.
      {R"({"b": 1, "B": [true, null], "a": "x/y"})", R"({"B":[true,null],"a":"x/y","b":1})"},
      // Keys by bytes: "_" (0x5F) between the capitals and the small letters, a prefix
      // before its extensions, non-ASCII (lead byte 0xC3) after all of ASCII.
      {R"({"é": 1, "z": 2, "aa": 3, "a": 4, "_": 5, "Z": 6})",
       R"({"Z":6,"_":5,"a":4,"aa":3,"z":2,"é":1})"},
      // Nested objects are ordered too; empty containers stay.
      {R"({"o": {"y": {}, "x": []}, "a": [{"d": 1, "c": 2}]})",
       R"({"a":[{"c":2,"d":1}],"o":{"x":[],"y":{}}})"},
      // Escapes: quote, backslash, the five named controls, others as \u00xx in lower case.
      {R"(["q\"b\\", "\b\f\n\r\t", "\u0001\u001f\u001B", "\u007f"])",
       "[\"q\\\"b\\\\\",\"\\b\\f\\n\\r\\t\",\"\\u0001\\u001f\\u001b\",\"\x7f\"]"},
      // Non-ASCII as UTF-8, also when the input escaped it.
      {R"(["é€😀", "\u00e9\u20ac\ud83d\ude00", "\/"])", R"(["é€😀","é€😀","/"])"},
      // Integers in plain decimal, the largest of both kinds included.
      {"[0, -5, 65536, 18446744073709551615, -9223372036854775808]",
       "[0,-5,65536,18446744073709551615,-9223372036854775808]"},
      // Floating-point numbers: shortest round trip, whole ones with ".0".
      {"[1.0, 0.1, -2.5, 12.34, 100.0, 65536.5, -0.0, 0.0]",
       "[1.0,0.1,-2.5,12.34,100.0,65536.5,-0.0,0.0]"},
      {"[1e15, 1e16, 1.5e17, 123456789012345680.0]",
       "[1000000000000000.0,1e16,1.5e17,1.2345678901234568e17]"},
      {"[0.00001, 0.000012, 1e-6, 1.5e-7, 5e-324, 1.7976931348623157e308]",
       "[0.00001,0.000012,1e-6,1.5e-7,5e-324,1.7976931348623157e308]"},
      {"[true, false, null]", "[true,false,null]"},
      {R"("just a string")", R"("just a string")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canonical_json(Json::parse(c.json)), c.canonical) << c.json;
  }
}

TEST(VaultCanonicalJson, EqualValuesGiveEqualBytesWhateverTheirLayout) {
  const Json first = Json::parse(R"({"people": [{"name": "Ann", "id": "p-1"}], "v": 1})");
  const Json second = Json::parse("{\n  \"v\" : 1,\n  \"people\" : [ { \"id\":\"p-1\",\"name\":\"Ann\" } ]\n}");
  EXPECT_EQ(canonical_json(first), canonical_json(second));
  EXPECT_EQ(canonical_json(first), R"({"people":[{"id":"p-1","name":"Ann"}],"v":1})");
}

TEST(VaultCanonicalJson, TextsMadeInCodeStayValidJson) {
  // Texts that did not come from a parser may hold broken UTF-8; the signed form never does.
  Json value = Json::object();
  value["k"] = std::string("a\xff" "b");
  EXPECT_EQ(canonical_json(value), "{\"k\":\"a\xef\xbf\xbd" "b\"}");
  // Numbers that JSON cannot carry are written as null, as JSON writers do.
  EXPECT_EQ(canonical_json(Json(std::numeric_limits<double>::infinity())), "null");
}

// The comparison must say exactly what comparing the two canonical texts says, including
// where values that differ in memory are written alike (and the other way round).
TEST(VaultCanonicalJson, ComparesAsTheCanonicalTextsWould) {
  const Json invalid_a = std::string("caf\xC3", 4);
  const Json invalid_b = std::string("caf\xFF", 4);
  const std::pair<Json, Json> pairs[] = {
      {Json::parse(R"({"a": [1, {"b": "x"}], "c": null})"),
       Json::parse(R"({"c": null, "a": [1, {"b": "x"}]})")},
      {Json::parse(R"({"a": [1, {"b": "x"}]})"), Json::parse(R"({"a": [1, {"b": "y"}]})")},
      {Json::parse(R"({"a": 1})"), Json::parse(R"({"a": 1, "b": 2})")},
      {Json::parse(R"({"a": 1})"), Json::parse(R"({"b": 1})")},
      {Json::parse("[1, 2]"), Json::parse("[2, 1]")},
      {Json::parse("[1, 2]"), Json::parse("[1, 2, 3]")},
      // Numbers: an integer is never a float, signedness in memory does not matter.
      {Json(1), Json(1.0)},
      {Json(std::int64_t{5}), Json(std::uint64_t{5})},
      {Json(std::int64_t{-5}), Json(std::uint64_t{5})},
      {Json(std::numeric_limits<std::uint64_t>::max()), Json(std::int64_t{-1})},
      {Json(0.1 + 0.2), Json(0.3)},
      {Json(0.0), Json(-0.0)},
      {Json(2.5), Json(2.5)},
      // Numbers JSON cannot hold are written as null.
      {Json(std::numeric_limits<double>::infinity()), Json(nullptr)},
      {Json(std::numeric_limits<double>::quiet_NaN()), Json(nullptr)},
      {Json(true), Json(1)},
      {Json(false), Json(nullptr)},
      {Json(""), Json(nullptr)},
      {Json::array(), Json::object()},
      // Invalid UTF-8 is written repaired, so two different invalid texts can read alike.
      {invalid_a, invalid_b},
      {invalid_a, Json("caf\uFFFD")},
      {Json::object({{invalid_a.get<std::string>(), 1}}), Json::object({{invalid_b.get<std::string>(), 1}})},
      {Json("é"), Json("e\u0301")},
  };
  for (const auto& [a, b] : pairs) {
    const bool texts_equal = canonical_json(a) == canonical_json(b);
    EXPECT_EQ(canonically_equal(a, b), texts_equal) << canonical_json(a) << " vs " << canonical_json(b);
    EXPECT_EQ(canonically_equal(b, a), texts_equal) << canonical_json(b) << " vs " << canonical_json(a);
    EXPECT_TRUE(canonically_equal(a, a)) << canonical_json(a);
  }
}

}  // namespace
}  // namespace lw
