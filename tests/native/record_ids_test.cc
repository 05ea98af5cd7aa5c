/*
 * Checks two ways of finding a record id that occurs twice within one kind: a scan of the raw JSON
 * text and a check of the document after reading. Each text in the table goes through both and
 * must get the same answer. The second test covers what only the scan can meet, which is text that
 * does not read as a JSON object, and nesting too deep for recursion.
 */
#include "main/record_ids.h"

#include <gtest/gtest.h>

#include "main/json_reader.h"

namespace lw {
namespace {

// The text scanner answers as the check of the read document does, for every text that reads.
TEST(RecordIds, TheTextScannerAgreesWithTheDocumentCheck) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"invoices":[{"id":"i1"},{"id":"i2"},{"id":"i1"}]})", "Two invoices have the same id."},
      {R"({"clients":[{"id":"c"},{"name":"no id"},{"id":"c"}]})", "Two clients have the same id."},
      {R"({"issuers":[{"id":"a","x":{"id":"b"}},{"id":"b"}]})", std::nullopt},  // nested ids are no records
      {R"({"documents":[{"id":7},{"id":7.0},{"id":"7"}]})", "Two documents have the same id."},
      {R"({"persons":[{"id":"1"},{"id":1}]})", "Two persons have the same id."},
      {R"({"persons":[{"id":null},{"id":null},{},{}]})", std::nullopt},
      {R"({"invoices":[{"id":"A"},{"id":"\u0041"}]})", "Two invoices have the same id."},
      {R"({"invoices":[{"id":"\ud83d\ude00"},{"id":"😀"}]})", "Two invoices have the same id."},
      {R"({"invoices":[{"id":"a\"b"},{"id":"a\\b"}]})", std::nullopt},
      // The last of two equal keys counts, as the reader keeps it.
      {R"({"invoices":[{"id":"x"},{"id":"x"}],"invoices":[{"id":"x"}]})", std::nullopt},
      {R"({"invoices":[{"id":"x","id":"y"},{"id":"y"}]})", "Two invoices have the same id."},
      {R"({"invoices":[{"id":{"k":1}},{"id":{"k":1}}]})", "Two invoices have the same id."},
      {R"({"invoices":[[{"id":"x"}],{"id":"x"},"x",3,null]})", std::nullopt},
      {R"({"x":[{"id":"a"},{"id":"a"}],"clients":[{"id":"a"}],"invoices":[{"id":"a"}]})", std::nullopt},
      {R"({"issuers":"none","clients":{"id":"c"},"invoices":[ ] , "documents" : [ { "id" : "d" } , { "id" : "d" } ] })",
       "Two documents have the same id."},
      {" \n{}\n ", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(repeated_record_id_in_text(text), want) << text;
    const auto document = read_json(text);
    // Must stop here on failure, because the next check dereferences the document.
    ASSERT_TRUE(document.has_value()) << text;
    EXPECT_EQ(repeated_record_id(*document), want) << text;
  }
}

// Several of these texts show a repeated id before the place where they break. The scanner may
// therefore report a repeat only after the whole text has proved well formed.
TEST(RecordIds, TextThatIsNoJsonObjectIsLeftAlone) {
  for (const std::string text :
       {"", "changed", "[]", "{", R"({"invoices":[{"id":"a"},{"id":"a"}])",
        R"({"invoices":[{"id":"a"},{"id":"a"}]} trailing)", R"({"invoices":[{"id":"a},{"id":"a"}]})",
        R"({"invoices":[{"id":"a"},{"id":"a",}]})", R"({"invoices":[{"id":"\x"},{"id":"\x"}]})"}) {
    EXPECT_EQ(repeated_record_id_in_text(text), std::nullopt) << text;
  }
  // Deeply nested values are stepped over without running out of stack.
  const std::string deep = R"({"notes":)" + std::string(200000, '[') + std::string(200000, ']') +
                           R"(,"invoices":[{"id":"a"},{"id":"a"}]})";
  // The repeat stands after 200000 nested arrays, so finding it shows that the scan passed them.
  // One call per level could exhaust the stack.
  EXPECT_EQ(repeated_record_id_in_text(deep), "Two invoices have the same id.");
}

}  // namespace
}  // namespace lw
