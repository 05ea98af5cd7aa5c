/*
 * Checks how read_args turns the body of a command into typed arguments, following a list of
 * ArgSpec, and which exact text it gives when it refuses. The helpers build a JSON call, reduce
 * the result to one string and supply the shared opening of the refusals, so that tables of cases
 * can compare whole messages. After a successful read the tests fetch the values through the typed
 * getters, which throw for a key or type that was not declared. Reading follows the declared order
 * of the keys and stops at the first failure, and several tests depend on that.
 */
#include "main/args.h"

#include <gtest/gtest.h>

#include <vector>

namespace lw {
namespace {

// Leaves body_kind at its default, which read_args treats as JSON text; the raw body test sets the
// other kind itself.
CommandCall json_call(std::string body) {
  CommandCall call;
  call.name = "cmd";
  call.body = std::move(body);
  return call;
}

// Success becomes "(accepted)", which cannot be mistaken for a refusal, since those begin with
// "invalid args".
std::string read_error(const std::vector<ArgSpec>& specs, const std::string& body) {
  auto args = read_args("cmd", specs, json_call(body));
  if (args) return "(accepted)";
  return args.error();
}

// The key is the one at which reading stopped. When the body as a whole cannot be read, that is
// the first declared key.
std::string prefix(std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `cmd`: ";
}

TEST(ReadArgs, AcceptsEachTypeInItsJsonForm) {
  const std::vector<ArgSpec> specs = {
      {"name", ArgType::Text},          {"note", ArgType::OptionalText},
      {"flag", ArgType::OptionalBool},  {"pdfs", ArgType::Bool},
      {"minutes", ArgType::WholeNumber}, {"detail", ArgType::JsonValue},
      {"bytes", ArgType::ByteList},
  };
  // The body has one key that is not declared, "ignored", and must be accepted all the same.
  auto args = read_args("cmd", specs, json_call(R"({
      "name": "Ana", "note": "hi", "flag": false, "pdfs": true, "minutes": 15,
      "detail": {"a": [1, null]}, "bytes": [0, 37, 255], "ignored": 1})"));
  ASSERT_TRUE(args.has_value()) << args.error();
  EXPECT_EQ(args->text("name"), "Ana");
  EXPECT_EQ(args->optional_text("note"), "hi");
  // This compares an optional with false. An absent flag would not be equal to false, so the check
  // also shows that the value was seen.
  EXPECT_EQ(args->optional_bool("flag"), false);
  EXPECT_TRUE(args->boolean("pdfs"));
  EXPECT_EQ(args->whole_number("minutes"), 15u);
  EXPECT_EQ(args->json_value("detail"), Json::parse(R"({"a": [1, null]})"));
  // The length is given because the first byte is zero, at which a plain literal would end. The
  // numbers 0, 37 and 255 become 00, 25 and FF.
  EXPECT_EQ(args->bytes("bytes"), std::string("\x00\x25\xFF", 3));
}

TEST(ReadArgs, OptionalArgumentsAreAbsentWhenNullOrMissing) {
  const std::vector<ArgSpec> specs = {{"reason", ArgType::OptionalText},
                                      {"mustChange", ArgType::OptionalBool}};
  // The empty body, the blank one and the array are not objects, but they count as having no keys.
  // With optional arguments only, that is no failure, and a null value gives the same result as a
  // missing key.
  for (const char* body : {R"({"reason": null, "mustChange": null})", "{}", "", "  \n", "[1]"}) {
    auto args = read_args("cmd", specs, json_call(body));
    ASSERT_TRUE(args.has_value()) << body;
    EXPECT_EQ(args->optional_text("reason"), std::nullopt) << body;
    EXPECT_EQ(args->optional_bool("mustChange"), std::nullopt) << body;
  }
}

TEST(ReadArgs, RefusesMissingWrongAndOutOfRangeValuesWithExactTexts) {
  struct Case {
    ArgType type;
    std::string body;
    std::string reason;  // empty: accepted
  };
  // A missing key is refused even for JsonValue, which does accept an explicit null: the key must
  // be there, whatever its value.
  const std::string missing = "command cmd missing required key k";
  // A value of the wrong JSON kind is an "invalid type", while an integer outside the range is an
  // "invalid value", so -1 and 5.0 are refused in different words for a whole number. The number's
  // spelling decides its kind: 5e0 is floating point and is reported as `5.0`. The largest whole
  // number accepted here is 2^64 - 1. In a byte list the message describes the offending element,
  // as with -1 in [1, -1], and not the list.
  const Case cases[] = {
      // missing, and bodies that are not objects
      {ArgType::Text, "{}", missing},
      {ArgType::Text, "", missing},
      {ArgType::Text, "[\"k\"]", missing},
      {ArgType::Text, "\"k\"", missing},
      {ArgType::JsonValue, "{}", missing},
      {ArgType::Bool, "{}", missing},
      {ArgType::ByteList, "{}", missing},
      // text
      {ArgType::Text, R"({"k": 5})", "invalid type: integer `5`, expected a string"},
      {ArgType::Text, R"({"k": null})", "invalid type: null, expected a string"},
      {ArgType::Text, R"({"k": true})", "invalid type: boolean `true`, expected a string"},
      {ArgType::Text, R"({"k": 1.5})", "invalid type: floating point `1.5`, expected a string"},
      {ArgType::Text, R"({"k": []})", "invalid type: sequence, expected a string"},
      {ArgType::Text, R"({"k": {}})", "invalid type: map, expected a string"},
      {ArgType::Text, R"({"k": ""})", ""},
      {ArgType::OptionalText, R"({"k": 5})", "invalid type: integer `5`, expected a string"},
      // true/false
      {ArgType::Bool, R"({"k": "true"})", "invalid type: string \"true\", expected a boolean"},
      {ArgType::Bool, R"({"k": null})", "invalid type: null, expected a boolean"},
      {ArgType::Bool, R"({"k": 1})", "invalid type: integer `1`, expected a boolean"},
      {ArgType::OptionalBool, R"({"k": 0})", "invalid type: integer `0`, expected a boolean"},
      // whole numbers
      {ArgType::WholeNumber, R"({"k": 0})", ""},
      {ArgType::WholeNumber, R"({"k": 18446744073709551615})", ""},
      {ArgType::WholeNumber, R"({"k": 5.0})",
       "invalid type: floating point `5.0`, expected a whole number of 0 or more"},
      {ArgType::WholeNumber, R"({"k": 5e0})",
       "invalid type: floating point `5.0`, expected a whole number of 0 or more"},
      {ArgType::WholeNumber, R"({"k": -1})",
       "invalid value: integer `-1`, expected a whole number of 0 or more"},
      {ArgType::WholeNumber, R"({"k": "5"})",
       "invalid type: string \"5\", expected a whole number of 0 or more"},
      {ArgType::WholeNumber, R"({"k": null})",
       "invalid type: null, expected a whole number of 0 or more"},
      // any JSON value, null included
      {ArgType::JsonValue, R"({"k": null})", ""},
      // byte lists
      {ArgType::ByteList, R"({"k": []})", ""},
      {ArgType::ByteList, R"({"k": [256]})",
       "invalid value: integer `256`, expected a byte (0 to 255)"},
      {ArgType::ByteList, R"({"k": [1, -1]})",
       "invalid value: integer `-1`, expected a byte (0 to 255)"},
      {ArgType::ByteList, R"({"k": [1.0]})",
       "invalid type: floating point `1.0`, expected a byte (0 to 255)"},
      {ArgType::ByteList, R"({"k": ["1"]})",
       "invalid type: string \"1\", expected a byte (0 to 255)"},
      {ArgType::ByteList, R"({"k": [1, [2]]})",
       "invalid type: sequence, expected a byte (0 to 255)"},
      {ArgType::ByteList, R"({"k": [{"a": 1}]})",
       "invalid type: map, expected a byte (0 to 255)"},
      {ArgType::ByteList, R"({"k": [null]})", "invalid type: null, expected a byte (0 to 255)"},
      {ArgType::ByteList, R"({"k": "AAEC"})",
       "invalid type: string \"AAEC\", expected a list of bytes"},
      {ArgType::ByteList, R"({"k": null})", "invalid type: null, expected a list of bytes"},
  };
  for (const Case& c : cases) {
    const std::string expected = c.reason.empty() ? "(accepted)" : prefix("k") + c.reason;
    EXPECT_EQ(read_error({{"k", c.type}}, c.body), expected) << c.body;
  }
}

TEST(ReadArgs, ReadsKeysInDeclaredOrderAndStopsAtTheFirstFailure) {
  const std::vector<ArgSpec> specs = {{"json", ArgType::Text}, {"day", ArgType::Text}};
  // The day is reported only because json, declared before it, was read without trouble.
  EXPECT_EQ(read_error(specs, R"({"json": "{}"})"),
            prefix("day") + "command cmd missing required key day");
  // Both values are wrong and day comes first in the body, but json is declared first and is the
  // one reported.
  EXPECT_EQ(read_error(specs, R"({"day": 5, "json": 5})"),
            prefix("json") + "invalid type: integer `5`, expected a string");
  // A bad byte list later in the order does not hide an earlier missing key.
  const std::vector<ArgSpec> pdf = {{"filename", ArgType::Text}, {"bytes", ArgType::ByteList}};
  EXPECT_EQ(read_error(pdf, R"({"bytes": [300]})"),
            prefix("filename") + "command cmd missing required key filename");
}

TEST(ReadArgs, ARepeatedKeyKeepsItsLastValue) {
  const std::vector<ArgSpec> specs = {{"bytes", ArgType::ByteList}, {"id", ArgType::Text}};
  // The first list holds 300, which is no byte, but the later [7] replaces it. A range fault in a
  // value that is replaced must not make the read fail.
  auto args = read_args("cmd", specs, json_call(R"({"bytes": [300], "id": "a", "bytes": [7],
                                                    "id": "b"})"));
  ASSERT_TRUE(args.has_value()) << args.error();
  EXPECT_EQ(args->bytes("bytes"), "\x07");
  EXPECT_EQ(args->text("id"), "b");
  // The reverse case: a good list is followed by a string under the same key, and the string is
  // what gets judged.
  EXPECT_EQ(read_error(specs, R"({"bytes": [1], "bytes": "x", "id": ""})"),
            prefix("bytes") + "invalid type: string \"x\", expected a list of bytes");
}

TEST(ReadArgs, ByteListsInsideOtherValuesStayJson) {
  const std::vector<ArgSpec> specs = {{"detail", ArgType::JsonValue},
                                      {"bytes", ArgType::ByteList}};
  // Only a "bytes" key at the top level is a byte list. The one inside detail is ordinary JSON, so
  // its 999 must pass and come back unchanged.
  auto args = read_args("cmd", specs, json_call(R"({"detail": {"bytes": [1, 999]},
                                                    "bytes": [1]})"));
  ASSERT_TRUE(args.has_value()) << args.error();
  EXPECT_EQ(args->json_value("detail"), Json::parse(R"({"bytes": [1, 999]})"));
}

TEST(ReadArgs, ARawBodyFailsAtTheFirstKey) {
  CommandCall call;
  call.name = "save_data";
  // The body would be good JSON with the key json in it, so the refusal comes from the body's kind
  // alone.
  call.body_kind = CommandCall::Body::Raw;
  call.body = "{\"json\": \"x\"}";
  const std::vector<ArgSpec> specs = {{"json", ArgType::Text}, {"day", ArgType::Text}};
  EXPECT_EQ(read_args("save_data", specs, call).error(),
            "invalid args `json` for command `save_data`: command save_data expected a value "
            "for key json but the IPC call used a bytes payload");
  // A command without arguments ignores its body, whatever it is.
  EXPECT_TRUE(read_args("load_data", {}, call).has_value());
  EXPECT_TRUE(read_args("load_data", {}, json_call("not json")).has_value());
}

TEST(ReadArgs, RefusesBrokenAndTooDeepJsonWithTheReadersMessage) {
  const std::vector<ArgSpec> specs = {{"a", ArgType::OptionalText}, {"b", ArgType::JsonValue}};
  // The text ends where a value is due. No key could be read, so the fault is reported under the
  // first declared one.
  const std::string broken = read_error(specs, R"({"a": )");
  EXPECT_TRUE(broken.starts_with(prefix("a") + "parse error at line 1")) << broken;

  // The object and 200 arrays make 201 levels. The nesting lies under b, but the refusal names a,
  // because the whole body is read before the keys are looked at.
  std::string deep = R"({"a": null, "b": )";
  for (int i = 0; i < 200; ++i) deep += "[";
  for (int i = 0; i < 200; ++i) deep += "]";
  deep += "}";
  EXPECT_EQ(read_error(specs, deep), prefix("a") + "the JSON is nested more than 128 levels deep");

  std::string just_fits = R"({"a": null, "b": )";  // the object is level 1
  // With the object as level 1, 127 arrays reach exactly the 128 levels allowed; one more would be
  // refused.
  for (int i = 0; i < 127; ++i) just_fits += "[";
  for (int i = 0; i < 127; ++i) just_fits += "]";
  just_fits += "}";
  EXPECT_EQ(read_error(specs, just_fits), "(accepted)");
}

TEST(ReadArgs, ReadsALargeByteList) {
  constexpr std::size_t kSize = 3 * 1024 * 1024;
  std::string body = R"({"bytes": [)";
  std::string expected;
  expected.reserve(kSize);
  for (std::size_t i = 0; i < kSize; ++i) {
    // Since 7 and 256 share no factor, i * 7 modulo 256 runs through all 256 byte values before it
    // repeats: 0, 7, 14 and so on. The 3 MiB of data therefore cover the zero byte and those above
    // 127 many times.
    const auto byte = static_cast<unsigned>((i * 7) % 256);
    if (i) body += ',';
    body += std::to_string(byte);
    expected.push_back(static_cast<char>(byte));
  }
  body += "]}";
  auto args = read_args("cmd", std::vector<ArgSpec>{{"bytes", ArgType::ByteList}},
                        json_call(body));
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(args->bytes("bytes"), expected);
}

TEST(Args, AskingForAnUndeclaredKeyOrTypeIsAProgrammingFault) {
  auto args = read_args("cmd", std::vector<ArgSpec>{{"id", ArgType::Text}},
                        json_call(R"({"id": "x"})"));
  ASSERT_TRUE(args.has_value());
  EXPECT_THROW((void)args->text("other"), std::logic_error);
  // The key is declared, but as Text. A getter must match the declared type as well as the key,
  // even where the value itself would suit it.
  EXPECT_THROW((void)args->optional_text("id"), std::logic_error);
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

TEST(ReadArgs, LoneSurrogateEscapesAreReadAsReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  const std::vector<ArgSpec> specs = {{"name", ArgType::Text},
                                      {"note", ArgType::OptionalText},
                                      {"detail", ArgType::JsonValue}};
  struct Case {
    std::string escaped;   // as the page's JSON.stringify writes it
    std::string expected;  // the UTF-8 read
  };
  const Case cases[] = {
      {R"(Client \udc00)", "Client " + r},
      {R"(\uD800)", r},
      {R"(\ud800\ud800\udc00)", r + "\xF0\x90\x80\x80"},  // a lone high half, then a pair
      {R"(a\uDBFFb)", "a" + r + "b"},
      {R"(\udfff\ud83d)", r + r},
      {R"(\\ud800)", "\\ud800"},                           // an escaped backslash, no escape
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},             // a proper pair stays
  };
  for (const Case& c : cases) {
    // Puts the same text in four places: a required argument, an optional one, an object key
    // inside detail and a string in an array below that key. Keys and nested strings must be
    // repaired just as top-level values are.
    const std::string body = R"({"name": ")" + c.escaped + R"(", "note": ")" + c.escaped +
                             R"(", "detail": {")" + c.escaped + R"(": [")" + c.escaped + R"("]}})";
    auto args = read_args("cmd", specs, json_call(body));
    ASSERT_TRUE(args.has_value()) << c.escaped << ": " << args.error();
    EXPECT_EQ(args->text("name"), c.expected) << c.escaped;
    EXPECT_EQ(args->optional_text("note"), c.expected) << c.escaped;
    // The JSON library reads a list of pairs that start with a string as an object, so this builds
    // one key whose value is an array of one string.
    EXPECT_EQ(args->json_value("detail"), Json({{c.expected, {c.expected}}})) << c.escaped;
  }
  // Other faults in the text are still faults, at the same place.
  EXPECT_NE(read_error(specs, R"({"name": "\ud800\x"})"), "(accepted)");
}

}  // namespace
}  // namespace lw
