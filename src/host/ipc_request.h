// The command bridge's wire format, without GTK: which requests may reach the native side,
// how a request becomes a CommandCall, and how an answer becomes an HTTP response.
//
// A call is `POST app://localhost/__ipc/<command>` with the header `x-ipc-body: json|raw`
// (a zero-length body reaches the host as no body at all, so its kind travels in a header),
// the per-launch token in `x-ipc-token`, and the command's own headers. Window operations
// of the page (`destroy`, `setTheme`) use `POST app://localhost/__window/<op>` under the
// same checks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/command.h"

namespace lw {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kIpcPrefix = "/__ipc/";
inline constexpr std::string_view kWindowPrefix = "/__window/";
inline constexpr std::string_view kTokenHeader = "x-ipc-token";
inline constexpr std::string_view kBodyKindHeader = "x-ipc-body";
inline constexpr std::string_view kReplyKindHeader = "x-ipc-reply";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// A header value longer than this refuses the request: 64 KiB.
inline constexpr std::size_t kMaxHeaderValueBytes = 65536;
// The largest body any command accepts (an import's zip): 2 GiB.
inline constexpr std::uint64_t kMaxBodyBytes = 2147483648;

// What the host knows about a request that arrived on the app scheme.
struct IpcRequestFacts {
  std::string method;
  std::string host;            // the URI's host; the page's own is "localhost"
  std::string path;            // URL path as received, e.g. "/__ipc/load_data"
  HeaderList headers;          // as received
  bool from_main_web_view = false;  // sent by the app's own web view
  std::string page_uri;        // that web view's main-frame URI at the time
};

// A complete HTTP answer for the web view.
struct HttpAnswer {
  int status = 200;
  HeaderList headers;  // Content-Type included: WebKit hides a type set any other way
  std::string body;
};

// A window operation the page may ask for.
struct WindowOp {
  enum class Kind { Destroy, SetTheme };
  Kind kind = Kind::Destroy;
  std::optional<std::string> theme;  // SetTheme: "light" or "dark"; absent follows the system
};

// How many body bytes a request may carry, and the sentence that answers one with more. The
// transport stops reading there, so no larger body is ever held.
struct BodyCeiling {
  std::uint64_t bytes = kMaxBodyBytes;
  std::string too_large;
  // The body is written to a file as it arrives instead of being held (kept_on_disk).
  bool to_file = false;
};

// Whether the command's raw body is kept in a file rather than in memory: an import's zip
// may be as large as the ceiling itself. Such a body may also come in pieces, one request
// each, so no process ever holds more than a piece of it: every piece carries the same
// `x-ipc-upload` id and `x-ipc-part` "<n>" counting from 0, the final one "<n> last"; the
// pieces before it are answered with null, the final one with the command's answer.
bool body_kept_on_disk(std::string_view command);
// The commands whose bodies are kept on disk.
std::span<const std::string_view> commands_kept_on_disk();
inline constexpr std::string_view kUploadHeader = "x-ipc-upload";
inline constexpr std::string_view kPartHeader = "x-ipc-part";
// The page's piece size.
inline constexpr std::uint64_t kBodyPieceBytes = std::uint64_t{32} << 20;

// One piece of a body sent in pieces.
struct BodyPiece {
  std::string upload;       // the id shared by the pieces of one body
  std::uint64_t index = 0;  // counting from 0
  bool last = false;        // the final piece: the command runs once it is in
};

// The piece a request carries: nothing for a whole body; a 400 answer when the piece
// headers are malformed (one without the other, an empty or overlong id, a count that is
// not a number) or name a command whose body is not kept on disk.
std::expected<std::optional<BodyPiece>, HttpAnswer> body_piece_of(const IpcRequestFacts& facts);

// A command with a body ceiling of its own.
struct CommandCeiling {
  std::string_view command;
  std::uint64_t bytes;
  std::string_view too_large;
};

// The commands with their own ceiling; every other command has kMaxBodyBytes with
// kTooLargeSentence.
std::span<const CommandCeiling> command_body_ceilings();
inline constexpr std::string_view kTooLargeSentence = "The request is larger than 2 GB.";

// The ceiling for a bridge path: the command's own size limit where it has one (a template:
// 50 MiB, with "The template is larger than 50 MB."), a small one for window operations,
// else kMaxBodyBytes.
BodyCeiling body_ceiling(std::string_view path);

// The 400 answer carrying `sentence`, as a failed command's answer.
HttpAnswer refusal_for(std::string sentence);

// Whether the path is a bridge path (a command or a window operation) rather than a page file.
bool is_bridge_path(std::string_view path);

// Lets a bridge request through, or gives the refusal to send without running anything:
// not POST, not from the app's own web view showing app://localhost/, an Origin other than
// the page's own, or a missing or wrong token (a sandboxed frame never has the token); then
// a header value longer than kMaxHeaderValueBytes (431).
std::expected<void, HttpAnswer> admit_bridge_request(const IpcRequestFacts& facts,
                                                     std::string_view token);

// The command call of an admitted /__ipc/ request with its body; a 400 answer when the body
// kind header is missing or unknown. The bridge's own headers are not passed on.
std::expected<CommandCall, HttpAnswer> command_call_from(const IpcRequestFacts& facts,
                                                         std::string body);

// The window operation of an admitted /__window/ request; a 400 answer when the operation
// or its theme is unknown.
std::expected<WindowOp, HttpAnswer> window_op_from(const IpcRequestFacts& facts,
                                                   std::string_view body);

// The HTTP form of a command's answer: 200 with x-ipc-reply json|bytes, or 400 with the
// sentence as UTF-8 text.
HttpAnswer answer_for(const CommandResult& result);

// The answer for a command name the dispatcher does not know: "Command X not found".
HttpAnswer command_not_found(std::string_view name);

// A 200 answer carrying JSON null (window operations that went through).
HttpAnswer null_answer();

// Whether two tokens are equal, in time that does not depend on where they differ.
bool same_token(std::string_view a, std::string_view b);

// The value of a header by name, compared without regard to case; absent when missing.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

}  // namespace lw
