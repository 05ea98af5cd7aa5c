#include "vault/workspace_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "main/json_reader.h"

namespace lw {
namespace {

// A workspace text of more than a mebibyte, so that its lists are read on several threads,
// with `middle` placed among its invoices and `tail` before the final brace.
std::string large_workspace(const std::string& middle, const std::string& tail = "") {
  std::string text = "{\n  \"version\": 2,\n  \"issuers\": [{\"id\": \"a\", \"name\": \"Caf\xC3\xA9\"}],\n"
                     "  \"invoices\": [\n";
  const std::string record =
      "    {\"id\": \"inv\", \"notes\": \"a \\\"quoted\\\" ]}, \\\\ text\", \"items\": "
      "[{\"qty\": 1, \"rate\": 120.5e-1, \"n\": -0}, [], {}], \"ok\": true, \"no\": null}";
  for (int i = 0; i < 10000; ++i) {
    if (i == 5000) text += middle;
    text += record;
    text += ",\n";
  }
  text += record;
  text += "\n  ],\n  \"languages\": [],\n  \"version\": 3";
  text += tail;
  text += "\n}\n";
  EXPECT_GT(text.size(), std::size_t{1} << 20);  // large enough to be read on several threads
  return text;
}

std::string nested(int depth) {
  std::string text(static_cast<std::size_t>(depth), '[');
  text.append(static_cast<std::size_t>(depth), ']');
  text += ",\n";
  return text;
}

// `text` with `before` put in front and `after` behind.
std::string around(std::string_view before, const std::string& text, std::string_view after) {
  std::string out(before);
  out += text;
  out += after;
  return out;
}

// Whatever the text, the answer is read_json's: the same value, or nothing where it fails.
TEST(WorkspaceReader, ReadsExactlyAsTheWholeReaderDoes) {
  const std::string texts[] = {
      large_workspace(""),
      large_workspace("{\"id\": \"x\", \"s\": \"\\u00e9\\ud83d\\ude00\"},\n"),
      large_workspace("", ",\n  \"flag\": false, \"obj\": {\"k\": [1, {\"d\": \"}\"}]}"),
      // A key repeated: the last value stays.
      large_workspace("", ",\n  \"issuers\": [1, 2]"),
      // Lists of plain values and empty containers.
      large_workspace("1, \"two\", null, [], {},\n"),
      // Nesting at the reader's limit (the top-level object and its list count), and past it.
      large_workspace(nested(126)),
      large_workspace(nested(127)),
      // Broken in an element, between elements, in a key, after the end.
      large_workspace("{\"id\": \"x\",},\n"),
      large_workspace("{\"id\": \"x\"} {},\n"),
      large_workspace("tru e,\n"),
      large_workspace(",\n"),
      large_workspace("", ",\n  \"k\\x\": 1"),
      large_workspace("", ",\n  \"open\": [1, 2"),
      large_workspace("{\"s\": \"control \x01 char\"},\n"),
      large_workspace("{\"s\": \"bad \xFF byte\"},\n"),
      around("", large_workspace(""), "x"),
      around("[", large_workspace(""), "]"),
      // Small texts are read whole.
      "{}", "[]", "", "{\"a\": [1, 2]}", "{\"a\": [1, 2,]}",
  };
  for (const std::string& text : texts) {
    const auto whole = read_json(text);
    const auto read = read_workspace_json(text);
    ASSERT_EQ(read.has_value(), whole.has_value()) << text.substr(0, 80) << " ... " << text.size();
    if (whole) {
      EXPECT_EQ(*read, *whole);
      EXPECT_EQ(read->dump(), whole->dump());
    }
  }
}

}  // namespace
}  // namespace lw
