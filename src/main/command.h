// A command call from the page and its single answer.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace lw {

using Json = nlohmann::json;

class OwnedFd;

// One call of a named command, as the bridge transport delivers it.
struct CommandCall {
  // GCC's -Wshadow counts a scoped enumerator named like the Json type as shadowing it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
  enum class Body { Json, Raw };
#pragma GCC diagnostic pop

  std::string name;
  // Json: `body` holds the JSON text of the arguments (may be empty: no arguments).
  // Raw: `body` holds the bytes, zero of them included.
  Body body_kind = Body::Json;
  std::string body;
  // Request headers, names in lower case, values exactly as received.
  std::map<std::string, std::string> headers;
  // Raw, for a command whose body the host keeps on disk rather than in memory (an import's
  // zip): the open file holding the bytes from its start; `body` is then empty. Never set
  // for a zero-length body.
  std::shared_ptr<OwnedFd> body_file = nullptr;
};

// A command's success answer: a JSON value (texts travel as JSON strings) or raw bytes.
struct Reply {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
  enum class Kind { Json, Bytes };
#pragma GCC diagnostic pop
  Kind kind = Kind::Json;
  Json json;          // when kind == Json
  std::string bytes;  // when kind == Bytes

  static Reply of_json(Json value) { return Reply{Kind::Json, std::move(value), {}}; }
  static Reply of_bytes(std::string data) { return Reply{Kind::Bytes, nullptr, std::move(data)}; }
  static Reply null() { return of_json(nullptr); }
};

// Either the answer or one finished English sentence for the user.
using CommandResult = std::expected<Reply, std::string>;

// Receives the one answer of a call; may be called from a worker thread.
using Responder = std::function<void(CommandResult)>;

}  // namespace lw
