/*
 * Runs the steps a page's request goes through, on plain IpcRequestFacts with no web view.
 * admit_bridge_request decides whether the sender may call, body_ceiling and body_piece_of say how
 * much body to take and whether it is one part of many, command_call_from or window_op_from turns
 * the request into work, and answer_for turns the outcome into an HTTP answer. The steps share no
 * state, so each test calls just the one it needs. Most start from good_call() and change a single
 * fact.
 */
#include "host/ipc_request.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

// 64 characters ending in 'f', so a test can change the last one and keep the length.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

IpcRequestFacts good_call(std::string path = "/__ipc/load_data") {
  IpcRequestFacts facts;
  facts.method = "POST";
  facts.host = "localhost";
  facts.path = std::move(path);
  // Tests reach these by position: 0 is the token, 1 the body kind, 2 the origin, and pop_back()
  // drops the origin. A new header belongs at the end, and then that pop_back() needs another
  // look. The mixed letter case shows that names match in any case.
  facts.headers = {{"X-IPC-Token", kToken}, {"x-ipc-body", "json"}, {"Origin", "app://localhost"}};
  facts.from_main_web_view = true;
  facts.page_uri = "app://localhost/index.html";
  return facts;
}

TEST(AdmitBridgeRequest, LetsThePagesOwnCallThrough) {
  EXPECT_TRUE(admit_bridge_request(good_call(), kToken));
  // A missing Origin is let through, while one that says "null" is refused in the next test.
  IpcRequestFacts no_origin = good_call();
  no_origin.headers.pop_back();
  EXPECT_TRUE(admit_bridge_request(no_origin, kToken));
}

TEST(AdmitBridgeRequest, RefusesEverythingElseWithoutRunning) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since none of the lambdas below captures anything.
    void (*spoil)(IpcRequestFacts&);
  };
  const Case cases[] = {
      {"GET", [](IpcRequestFacts& f) { f.method = "GET"; }},
      {"lower-case post", [](IpcRequestFacts& f) { f.method = "post"; }},
      {"another host", [](IpcRequestFacts& f) { f.host = "evil"; }},
      {"another web view", [](IpcRequestFacts& f) { f.from_main_web_view = false; }},
      {"page off the app", [](IpcRequestFacts& f) { f.page_uri = "https://example.com/"; }},
      {"page on a look-alike", [](IpcRequestFacts& f) { f.page_uri = "app://localhost.evil/"; }},
      {"sandboxed origin", [](IpcRequestFacts& f) { f.headers[2].second = "null"; }},
      {"no token", [](IpcRequestFacts& f) { f.headers.erase(f.headers.begin()); }},
      {"wrong token", [](IpcRequestFacts& f) { f.headers[0].second.back() = 'x'; }},
      {"short token", [](IpcRequestFacts& f) { f.headers[0].second.pop_back(); }},
      {"empty token", [](IpcRequestFacts& f) { f.headers[0].second.clear(); }},
  };
  for (const Case& c : cases) {
    IpcRequestFacts facts = good_call();
    c.spoil(facts);
    const auto admitted = admit_bridge_request(facts, kToken);
    // The error may be read only when there is one, so a request let through ends the test here.
    ASSERT_FALSE(admitted) << c.what;
    EXPECT_EQ(admitted.error().status, 403) << c.what;
    EXPECT_EQ(admitted.error().body, "This request is not allowed.") << c.what;
  }
  // With no token drawn nothing is let through, even a request carrying an empty one.
  IpcRequestFacts empty = good_call();
  // Both tokens are now empty and would compare equal, so the refusal has to come from the
  // expected token being empty.
  empty.headers[0].second.clear();
  EXPECT_FALSE(admit_bridge_request(empty, ""));
}

TEST(CommandCallFrom, CarriesNameBodyKindAndTheCommandsOwnHeaders) {
  IpcRequestFacts facts = good_call("/__ipc/add_pdf");
  // The same header twice in different letter case stands for one header sent twice.
  facts.headers = {{"X-IPC-Token", kToken},
                   {"x-ipc-body", "raw"},
                   {"X-File-Name", "Invoice%201.pdf"},
                   {"x-folder", "a"},
                   {"X-Folder", "b"}};
  // The length is given because the body holds a NUL, where a plain literal would end after
  // "%PDF".
  auto call = command_call_from(facts, std::string("%PDF\0bytes", 10));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "add_pdf");
  EXPECT_EQ(call->body_kind, CommandCall::Body::Raw);
  EXPECT_EQ(call->body, std::string("%PDF\0bytes", 10));
  // The bridge's own headers are taken out, so a command never sees the token.
  EXPECT_EQ(call->headers.count("x-ipc-token"), 0u);
  EXPECT_EQ(call->headers.count("x-ipc-body"), 0u);
  EXPECT_EQ(call->headers.at("x-file-name"), "Invoice%201.pdf");  // decoding is the command's
  // Names are lower-cased and repeated values joined in the order they came.
  EXPECT_EQ(call->headers.at("x-folder"), "a, b");
}

TEST(BodyPieceOf, OnlyAnImportsBodyComesInPiecesAndTheirHeadersMustHoldTogether) {
  struct Case {
    const char* path;
    // nullopt means the header is not sent at all, which is not the same as sent and empty.
    std::optional<std::string> upload, part;
    std::optional<BodyPiece> piece;  // nullopt with ok=false: refused
    bool ok = true;
  };
  // Three outcomes: neither header means a whole body, two good ones mean a piece, and anything
  // else is refused. "12 last" is piece 12 and the final one; "0" is the first with more to come.
  // "%5F" is an underscore, so the path is decoded before the command's name is compared. An id of
  // 65 letters and a number of ten digits are too long. Good headers are still refused on a
  // command that takes no pieces.
  const Case cases[] = {
      {"/__ipc/import_workspace", std::nullopt, std::nullopt, std::nullopt},
      {"/__ipc/import_workspace", "u1", "0", BodyPiece{"u1", 0, false}},
      {"/__ipc/import%5Fworkspace", "u1", "12 last", BodyPiece{"u1", 12, true}},
      {"/__ipc/import_workspace", "u1", std::nullopt, std::nullopt, false},
      {"/__ipc/import_workspace", std::nullopt, "0", std::nullopt, false},
      {"/__ipc/import_workspace", "", "0", std::nullopt, false},
      {"/__ipc/import_workspace", std::string(65, 'u'), "0", std::nullopt, false},
      {"/__ipc/import_workspace", "u1", "", std::nullopt, false},
      {"/__ipc/import_workspace", "u1", "last", std::nullopt, false},
      {"/__ipc/import_workspace", "u1", "-1", std::nullopt, false},
      {"/__ipc/import_workspace", "u1", "1 first", std::nullopt, false},
      {"/__ipc/import_workspace", "u1", "1234567890", std::nullopt, false},
      {"/__ipc/save_template", "u1", "0", std::nullopt, false},
      {"/__window/theme", "u1", "0", std::nullopt, false},
  };
  for (const Case& c : cases) {
    IpcRequestFacts facts = good_call(c.path);
    if (c.upload) facts.headers.emplace_back("X-IPC-Upload", *c.upload);
    if (c.part) facts.headers.emplace_back("x-ipc-part", *c.part);
    const auto piece = body_piece_of(facts);
    const std::string what = std::string(c.path) + " " + c.upload.value_or("-") + " " + c.part.value_or("-");
    // An ASSERT, because the lines below read either the error or the value, and the wrong one
    // must not be touched.
    ASSERT_EQ(piece.has_value(), c.ok) << what;
    if (!c.ok) {
      EXPECT_EQ(piece.error().status, 400) << what;
      continue;
    }
    // Two layers: the outer one says the headers were acceptable, this inner one whether they
    // describe a piece.
    ASSERT_EQ(piece->has_value(), c.piece.has_value()) << what;
    if (!c.piece) continue;
    EXPECT_EQ((*piece)->upload, c.piece->upload) << what;
    EXPECT_EQ((*piece)->index, c.piece->index) << what;
    EXPECT_EQ((*piece)->last, c.piece->last) << what;
  }
  // The pieces' own headers never reach the command.
  IpcRequestFacts facts = good_call("/__ipc/import_workspace");
  // Position 1 is the body kind that good_call() set to "json".
  facts.headers[1].second = "raw";
  facts.headers.emplace_back("x-ipc-upload", "u1");
  facts.headers.emplace_back("x-ipc-part", "3 last");
  facts.headers.emplace_back("x-stamp", "1");
  const auto call = command_call_from(facts, "");
  ASSERT_TRUE(call);
  // The token, body kind, upload and part headers are gone; the origin and the command's own
  // header stay.
  EXPECT_EQ(call->headers, (std::map<std::string, std::string>{{"origin", "app://localhost"},
                                                                {"x-stamp", "1"}}));
  // Only the import, whose body comes in pieces, is marked to go to a file.
  EXPECT_TRUE(body_ceiling("/__ipc/import_workspace").to_file);
  EXPECT_FALSE(body_ceiling("/__ipc/save_data").to_file);
}

TEST(CommandCallFrom, NeedsToKnowTheBodyKind) {
  IpcRequestFacts json = good_call("/__ipc/save%5Fdata");
  auto call = command_call_from(json, "");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->name, "save_data");
  EXPECT_EQ(call->body_kind, CommandCall::Body::Json);
  EXPECT_EQ(call->body, "");

  // The value is matched exactly, so "JSON" is refused although header names may come in any
  // letter case.
  for (const char* kind : {"", "JSON", "bytes"}) {
    IpcRequestFacts facts = good_call();
    facts.headers[1].second = kind;
    const auto refused = command_call_from(facts, "{}");
    ASSERT_FALSE(refused) << kind;
    EXPECT_EQ(refused.error().status, 400);
  }
}

TEST(WindowOpFrom, DestroyAndTheThreeThemes) {
  auto destroy = window_op_from(good_call("/__window/destroy"), "{}");
  ASSERT_TRUE(destroy);
  EXPECT_EQ(destroy->kind, WindowOp::Kind::Destroy);

  // A null theme and a missing one mean the same: the operation is still SetTheme, but with no
  // theme in it.
  const std::pair<const char*, std::optional<std::string>> themes[] = {
      {R"({"theme":"light"})", "light"},
      {R"({"theme":"dark"})", "dark"},
      {R"({"theme":null})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& [body, theme] : themes) {
    auto op = window_op_from(good_call("/__window/theme"), body);
    ASSERT_TRUE(op) << body;
    EXPECT_EQ(op->kind, WindowOp::Kind::SetTheme);
    EXPECT_EQ(op->theme, theme) << body;
  }
  // Anything else is refused and not taken as "no theme": a name in the wrong letter case, a value
  // that is not text, and a path that names no operation.
  EXPECT_FALSE(window_op_from(good_call("/__window/theme"), R"({"theme":"Dark"})"));
  EXPECT_FALSE(window_op_from(good_call("/__window/theme"), R"({"theme":1})"));
  EXPECT_FALSE(window_op_from(good_call("/__window/resize"), "{}"));
}

TEST(AnswerFor, EachReplyKindAndErrors) {
  // The inner pair of a text and a value makes this an object with one member, not an array.
  const HttpAnswer json = answer_for(Reply::of_json(Json{{"a", 1}}));
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(find_header(json.headers, "x-ipc-reply"), "json");
  EXPECT_EQ(find_header(json.headers, "content-type"), "application/json");
  EXPECT_EQ(json.body, R"({"a":1})");

  // A text reply is still JSON, so it arrives in quotes.
  EXPECT_EQ(answer_for(Reply::of_json("text")).body, "\"text\"");
  EXPECT_EQ(answer_for(Reply::null()).body, "null");
  // Invalid UTF-8 in a text never throws; it is replaced.
  EXPECT_EQ(answer_for(Reply::of_json(std::string("a\xff"))).status, 200);

  // Given its length because the first byte is NUL; the literal alone would make an empty string.
  const HttpAnswer bytes = answer_for(Reply::of_bytes(std::string("\0\1", 2)));
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(find_header(bytes.headers, "x-ipc-reply"), "bytes");
  EXPECT_EQ(bytes.body, std::string("\0\1", 2));

  // A command's failure is its sentence as plain text, without JSON quotes.
  const HttpAnswer error = answer_for(std::unexpected(std::string("locked: sign in first.")));
  EXPECT_EQ(error.status, 400);
  EXPECT_EQ(find_header(error.headers, "content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(error.body, "locked: sign in first.");

  // The name comes back just as it was asked for, capital letter included.
  const HttpAnswer missing = command_not_found("Load_data");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "Command Load_data not found");
}

TEST(IsBridgePath, OnlyTheTwoPrefixes) {
  EXPECT_TRUE(is_bridge_path("/__ipc/x"));
  EXPECT_TRUE(is_bridge_path("/__window/destroy"));
  // The slash is part of the prefix, and the prefix must stand at the very start of the path.
  EXPECT_FALSE(is_bridge_path("/__ipc"));
  EXPECT_FALSE(is_bridge_path("/index.html"));
  EXPECT_FALSE(is_bridge_path("/x/__ipc/y"));
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

TEST(WindowOpFrom, ADeeplyNestedBodyIsReadWithTheDepthCap) {
  // 100,000 open brackets and as many closing ones. A reader that called itself once per bracket
  // could run out of stack; with the cap the body counts as one that names no theme.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto op = window_op_from(good_call("/__window/theme"), deep);
  ASSERT_TRUE(op);
  EXPECT_EQ(op->theme, std::nullopt);
}

TEST(AdmitBridgeRequest, AHeaderValueOver64KiBIsRefused) {
  IpcRequestFacts facts = good_call();
  // The limit itself is allowed; the one letter added below goes past it.
  facts.headers.emplace_back("x-file-name", std::string(kMaxHeaderValueBytes, 'a'));
  EXPECT_TRUE(admit_bridge_request(facts, kToken));
  facts.headers.back().second += 'a';
  const auto admitted = admit_bridge_request(facts, kToken);
  ASSERT_FALSE(admitted);
  // Not the 403 of a sender that may not call: this one is known, and only its header is too
  // large.
  EXPECT_EQ(admitted.error().status, 431);
  EXPECT_EQ(admitted.error().body, "A request header is larger than 64 KB.");
}

TEST(BodyCeiling, TheCommandsOwnLimitElseTheLargestAnyCommandTakes) {
  struct Case {
    const char* path;
    std::uint64_t bytes;
    const char* sentence;
  };
  // The limits count in steps of 1024: 52428800 is 50 * 1024 * 1024, and 65536 is 64 * 1024.
  // 2147483648 is one more than a signed 32-bit number holds, hence the 64-bit field. "%74" is a
  // "t", so a command written that way gets its own limit and not the larger general one.
  // save_data has no limit of its own and takes the 2 GB.
  const Case cases[] = {
      {"/__ipc/save_template", 52428800, "The template is larger than 50 MB."},
      {"/__ipc/save_%74emplate", 52428800, "The template is larger than 50 MB."},
      {"/__ipc/media_add", 10485760, "The image is larger than 10 MB."},
      {"/__ipc/media_thumb_put", 524288, "A thumbnail must be a small picture."},
      {"/__ipc/import_workspace", 2147483648, "The request is larger than 2 GB."},
      {"/__ipc/save_data", 2147483648, "The request is larger than 2 GB."},
      {"/__window/theme", 65536, "The request is larger than 64 KB."},
  };
  for (const Case& c : cases) {
    const BodyCeiling ceiling = body_ceiling(c.path);
    EXPECT_EQ(ceiling.bytes, c.bytes) << c.path;
    EXPECT_EQ(ceiling.too_large, c.sentence) << c.path;
  }
}

}  // namespace
}  // namespace lw
