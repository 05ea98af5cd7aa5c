// A command's JSON arguments: their declared types, reading them from a call, and the
// checked view that a command's handler receives.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "main/command.h"

namespace lw {

enum class ArgType {
  Text,          // a string
  SecretText,    // a string that is a password: refusals name only its type, and it is
                 // overwritten in memory once the command is done
  OptionalText,  // a string; null or missing: absent
  OptionalBool,  // true or false; null or missing: absent
  Bool,          // true or false
  WholeNumber,   // an integer of 0 or more, written without a fraction
  JsonValue,     // any JSON value, the key present (null too)
  ByteList,      // a list of whole numbers 0 to 255
};

// One argument a command declares.
struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// The arguments of one call, already checked against the command's declaration. Asking for
// a key that was not declared with that accessor's type is a programming fault and throws
// std::logic_error (the dispatcher turns it into an error answer).
class Args {
 public:
  Args() = default;
  Args(Args&&) = default;
  Args& operator=(Args&&) = default;
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;
  // Overwrites every SecretText value.
  ~Args();

  // A `Text` argument.
  const std::string& text(std::string_view key) const;
  // A `SecretText` argument; it lives as long as these Args.
  const std::string& secret_text(std::string_view key) const;
  // An `OptionalText` argument; nullopt when null or missing.
  std::optional<std::string> optional_text(std::string_view key) const;
  // An `OptionalBool` argument; nullopt when null or missing.
  std::optional<bool> optional_bool(std::string_view key) const;
  // A `Bool` argument.
  bool boolean(std::string_view key) const;
  // A `WholeNumber` argument.
  std::uint64_t whole_number(std::string_view key) const;
  // A `JsonValue` argument.
  const Json& json_value(std::string_view key) const;
  // A `ByteList` argument, one char per byte.
  const std::string& bytes(std::string_view key) const;

  // Records a checked value; used while reading the call.
  using Value = std::variant<std::monostate, std::string, bool, std::uint64_t, Json>;
  void set(std::string_view key, ArgType type, Value value);

 private:
  const Value& get(std::string_view key, ArgType type) const;

  std::map<std::string, std::pair<ArgType, Value>, std::less<>> values_;
};

// True when one of the arguments is a SecretText.
bool has_secret_arg(std::span<const ArgSpec> specs);

// Overwrites the text's bytes with zeros in a way the optimiser keeps, then empties it.
void wipe_text(std::string& text);

// Reads the declared arguments from a call, key by key in declaration order. Fails with the
// first "invalid args `key` for command `name`: reason" text. A command that declares no
// arguments ignores its body. An empty JSON body counts as an object with no keys. When a
// SecretText is declared, no refusal quotes the body or a value: a body that is not JSON
// is refused without the reader's excerpt, and a SecretText of the wrong type is named by
// its type alone.
std::expected<Args, std::string> read_args(std::string_view command,
                                           std::span<const ArgSpec> specs,
                                           const CommandCall& call);

}  // namespace lw
