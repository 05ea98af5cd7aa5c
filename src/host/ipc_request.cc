/*
 * Turns the facts of a request on the app scheme into either a typed call or a finished HTTP
 * refusal, and turns results back into HTTP answers. The path prefix decides the kind of request;
 * admit_bridge_request holds the checks both kinds share, while body_ceiling and body_piece_of
 * tell how its body is to be received. Builders return the refusal itself as the error of a
 * std::expected, so a caller can send it unchanged. No state is kept between calls: the only
 * statics are constant tables.
 */
#include "host/ipc_request.h"

#include <algorithm>

#include "main/headers.h"
#include "main/json_reader.h"
#include "main/template_store.h"

namespace lw {

namespace {

constexpr std::string_view kTextType = "text/plain; charset=utf-8";

HttpAnswer text_answer(int status, std::string sentence) {
  return HttpAnswer{status,
                    {{"Content-Type", std::string(kTextType)}, {"Cache-Control", "no-store"}},
                    std::move(sentence)};
}

HttpAnswer refused() { return text_answer(403, "This request is not allowed."); }

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr clamps its length, so a text shorter than the prefix compares unequal instead of being
  // read past its end.
  return text.substr(0, prefix.size()) == prefix;
}

// ASCII only and independent of the locale: 'A' (65) becomes 'a' (97), and bytes of UTF-8
// sequences pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// JSON text that never throws: invalid UTF-8 in strings is replaced, not refused.
std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

bool is_bridge_path(std::string_view path) {
  return starts_with(path, kIpcPrefix) || starts_with(path, kWindowPrefix);
}

bool same_token(std::string_view a, std::string_view b) {
  // Past this length check the loop has no early exit: a differing byte sets bits in diff, and OR
  // never clears them again.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The first match wins and is returned as a copy. A header with an empty value counts as present.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

std::expected<void, HttpAnswer> admit_bridge_request(const IpcRequestFacts& facts,
                                                     std::string_view token) {
  // Each check up to the token gives the same 403, so the reply does not reveal which one failed;
  // the more specific 431 comes only after the token matched.
  if (facts.method != "POST") return std::unexpected(refused());
  if (facts.host != "localhost") return std::unexpected(refused());
  if (!facts.from_main_web_view) return std::unexpected(refused());
  // The main frame never leaves the page's origin; should it ever show something else, that
  // document gets no say over the native side.
  if (!starts_with(facts.page_uri, std::string(kAppOrigin) + "/"))
    return std::unexpected(refused());
  // A request without an Origin header passes this check; only a present, different value is
  // refused.
  if (const auto origin = find_header(facts.headers, "origin"); origin && *origin != kAppOrigin)
    return std::unexpected(refused());
  const auto sent = find_header(facts.headers, kTokenHeader);
  // The empty test matters: without it, an empty header would equal an unset token.
  if (!sent || token.empty() || !same_token(*sent, token)) return std::unexpected(refused());
  for (const auto& header : facts.headers) {
    if (header.second.size() > kMaxHeaderValueBytes)
      return std::unexpected(text_answer(431, "A request header is larger than 64 KB."));
  }
  return {};
}

std::span<const CommandCeiling> command_body_ceilings() {
  // Static storage is required, because the returned span only points at the table.
  static constexpr CommandCeiling kCeilings[] = {
      {"save_template", kMaxTemplateZipBytes, "The template is larger than 50 MB."},
      {"media_add", 10485760, "The image is larger than 10 MB."},
      {"media_thumb_put", 524288, "A thumbnail must be a small picture."},
  };
  return kCeilings;
}

std::span<const std::string_view> commands_kept_on_disk() {
  static constexpr std::string_view kCommands[] = {"import_workspace"};
  return kCommands;
}

bool body_kept_on_disk(std::string_view command) {
  return std::ranges::find(commands_kept_on_disk(), command) != commands_kept_on_disk().end();
}

std::expected<std::optional<BodyPiece>, HttpAnswer> body_piece_of(const IpcRequestFacts& facts) {
  const auto upload = find_header(facts.headers, kUploadHeader);
  const auto part = find_header(facts.headers, kPartHeader);
  // Success holding an empty optional, which callers must tell apart from the error case.
  if (!upload && !part) return std::nullopt;
  const auto malformed = [] {
    return std::unexpected(text_answer(400, "The request's body could not be read."));
  };
  // The min keeps substr from throwing on a path shorter than the prefix; whether the prefix
  // really matches is checked below.
  const std::string name =
      percent_decode(std::string_view(facts.path).substr(std::min(facts.path.size(), kIpcPrefix.size())));
  if (!upload || !part || !starts_with(facts.path, kIpcPrefix) || !body_kept_on_disk(name) ||
      upload->empty() || upload->size() > 64) {
    return malformed();
  }
  BodyPiece piece;
  piece.upload = *upload;
  std::string_view count = *part;
  // "7 last" sets last and leaves "7"; a bare " last" leaves nothing and is refused next.
  if (count.ends_with(" last")) {
    piece.last = true;
    count.remove_suffix(5);
  }
  // Nine digits give at most 999999999, so index cannot overflow. "42" builds up as 4, then 4 * 10
  // + 2.
  if (count.empty() || count.size() > 9) return malformed();
  for (char c : count) {
    if (c < '0' || c > '9') return malformed();
    piece.index = piece.index * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return piece;
}

BodyCeiling body_ceiling(std::string_view path) {
  // Window operations carry a theme at most.
  if (starts_with(path, kWindowPrefix)) return {65536, "The request is larger than 64 KB."};
  // Decoded just as command_call_from does it, so an escaped spelling of a command name meets the
  // same ceiling as the plain one.
  const std::string name = percent_decode(path.substr(std::min(path.size(), kIpcPrefix.size())));
  for (const CommandCeiling& ceiling : command_body_ceilings()) {
    if (ceiling.command == name) return {ceiling.bytes, std::string(ceiling.too_large)};
  }
  // Only this return can set to_file. A command listed in both tables would leave through the loop
  // above and have its body held in memory.
  return {kMaxBodyBytes, std::string(kTooLargeSentence), body_kept_on_disk(name)};
}

HttpAnswer refusal_for(std::string sentence) { return text_answer(400, std::move(sentence)); }

std::expected<CommandCall, HttpAnswer> command_call_from(const IpcRequestFacts& facts,
                                                         std::string body) {
  CommandCall call;
  // The path must already be known to start with the prefix; substr throws when it is shorter.
  call.name = percent_decode(std::string_view(facts.path).substr(kIpcPrefix.size()));
  const auto kind = find_header(facts.headers, kBodyKindHeader);
  // A missing header compares unequal to both words and so ends in the 400. The words are
  // case-sensitive.
  if (kind == "json")
    call.body_kind = CommandCall::Body::Json;
  else if (kind == "raw")
    call.body_kind = CommandCall::Body::Raw;
  else
    return std::unexpected(text_answer(400, "The request does not say what its body holds."));
  call.body = std::move(body);
  for (const auto& [key, value] : facts.headers) {
    // Lowercasing first lets the skip list match any spelling and makes repeated names meet: "X-A:
    // 1" and "x-a: 2" become x-a with "1, 2".
    std::string name = lowered(key);
    if (name == kTokenHeader || name == kBodyKindHeader || name == kUploadHeader ||
        name == kPartHeader) {
      continue;
    }
    auto [at, fresh] = call.headers.emplace(std::move(name), value);
    if (!fresh) at->second += ", " + value;
  }
  return call;
}

std::expected<WindowOp, HttpAnswer> window_op_from(const IpcRequestFacts& facts,
                                                   std::string_view body) {
  const std::string_view op = std::string_view(facts.path).substr(kWindowPrefix.size());
  if (op == "destroy") return WindowOp{WindowOp::Kind::Destroy, std::nullopt};
  if (op != "theme") return std::unexpected(text_answer(400, "Unknown window operation."));
  // Read with the same depth cap as every other JSON from the page.
  const Json args = read_json(body).value_or(Json());
  // Unreadable JSON, a non-object and a missing theme all end as null, which follows the system.
  // The contains test must come first, since the const operator[] needs an existing key.
  const bool object = args.is_object();
  const Json theme = object && args.contains("theme") ? args["theme"] : Json(nullptr);
  if (theme.is_null()) return WindowOp{WindowOp::Kind::SetTheme, std::nullopt};
  // A non-string such as 5 equals neither word, so get<std::string> only runs on a string.
  if (theme == "light" || theme == "dark")
    return WindowOp{WindowOp::Kind::SetTheme, theme.get<std::string>()};
  return std::unexpected(text_answer(400, "The theme must be light, dark or null."));
}

HttpAnswer answer_for(const CommandResult& result) {
  // A failed command's error text becomes the body of the 400 as it stands.
  if (!result) return text_answer(400, result.error());
  const Reply& reply = *result;
  if (reply.kind == Reply::Kind::Bytes)
    return HttpAnswer{200,
                      {{"Content-Type", "application/octet-stream"},
                       {std::string(kReplyKindHeader), "bytes"},
                       {"Cache-Control", "no-store"}},
                      reply.bytes};
  return HttpAnswer{200,
                    {{"Content-Type", "application/json"},
                     {std::string(kReplyKindHeader), "json"},
                     {"Cache-Control", "no-store"}},
                    json_text(reply.json)};
}

HttpAnswer command_not_found(std::string_view name) {
  return text_answer(404, "Command " + std::string(name) + " not found");
}

// The body is the four characters null, marked as json like any other JSON reply.
HttpAnswer null_answer() { return answer_for(Reply::null()); }

}  // namespace lw
