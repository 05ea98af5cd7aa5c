/*
 * Turns a command's JSON body into a checked set of arguments and hands them to the handler by key
 * and type. Reading walks the declared specs in order, takes byte lists from the reader's separate
 * table and other values from the JSON root, and stops at the first refusal. Accepted values are
 * stored with their declared type, and the accessors compare that type before unpacking. Text
 * declared secret takes its own path: refusals leave its value out, and the stored copy is
 * overwritten on destruction.
 */
#include "main/args.h"

#include <string.h>

#include <stdexcept>
#include <vector>

#include "main/json_reader.h"

namespace lw {
namespace {

// For key "id", command "open" and reason "x" this gives: invalid args `id` for command `open`: x.
std::string invalid_args(std::string_view command, std::string_view key,
                         std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

// Used as the reason inside invalid_args, so the finished refusal names the command and the key
// twice.
std::string missing_key(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

// The wording completes "expected ..." in a refusal. Optional types read like their required
// forms, so null is not mentioned as a choice. Every enumerator returns from the switch; the last
// line serves only a value outside the enum.
std::string_view expected_for(ArgType type) {
  switch (type) {
    case ArgType::Text:
    case ArgType::SecretText:
    case ArgType::OptionalText:
      return "a string";
    case ArgType::OptionalBool:
    case ArgType::Bool:
      return "a boolean";
    case ArgType::WholeNumber:
      return "a whole number of 0 or more";
    case ArgType::JsonValue:
      return "any JSON value";
    case ArgType::ByteList:
      return "a list of bytes";
  }
  return "a value";
}

// Empty text counts as blank too, since the search then finds nothing. The four characters are the
// ones JSON allows as whitespace.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The kind of a JSON value without the value itself.
std::string_view json_kind(const Json& value) {
  // Signed and unsigned integers share one word, so the sign of a refused number is not revealed
  // either.
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// Checks one present value against its type: the stored value, or the reason it is refused.
std::expected<Args::Value, std::string> check_value(ArgType type, Json& value) {
  // Leaving the switch by break means a type mismatch, reported at the end. Accepted strings and
  // JSON values are moved out of the document, so a value can be checked only once.
  switch (type) {
    case ArgType::Text:
      if (value.is_string()) return Args::Value(std::move(value.get_ref<std::string&>()));
      break;
    case ArgType::SecretText: {
      if (!value.is_string()) {
        // Built from the kind alone instead of through type_mismatch, which is given the value
        // itself. The number 1234 yields "invalid type: integer, expected a string".
        return std::unexpected("invalid type: " + std::string(json_kind(value)) + ", expected " +
                               std::string(expected_for(type)));
      }
      // A copy, and the document's own text wiped: a moved short string leaves its bytes.
      std::string& held = value.get_ref<std::string&>();
      Args::Value copy{std::string(held)};
      wipe_text(held);
      return copy;
    }
    case ArgType::OptionalText:
      if (value.is_null()) return Args::Value();
      if (value.is_string()) return Args::Value(std::move(value.get_ref<std::string&>()));
      break;
    case ArgType::OptionalBool:
      if (value.is_null()) return Args::Value();
      if (value.is_boolean()) return Args::Value(value.get<bool>());
      break;
    case ArgType::Bool:
      if (value.is_boolean()) return Args::Value(value.get<bool>());
      break;
    case ArgType::WholeNumber:
      // This test must come first, because is_number_integer is also true for unsigned numbers. 7
      // is accepted here, -3 is refused below as an invalid value, and 2.5 falls through to the
      // type mismatch.
      if (value.is_number_unsigned()) return Args::Value(value.get<std::uint64_t>());
      if (value.is_number_integer()) {
        return std::unexpected("invalid value: " + describe_json_value(value) + ", expected " +
                               std::string(expected_for(type)));
      }
      break;
    case ArgType::JsonValue:
      return Args::Value(std::move(value));
    case ArgType::ByteList:
      // An array never reaches here: the reader takes arrays as byte lists.
      break;
  }
  return std::unexpected(type_mismatch(value, expected_for(type)));
}

// Decides only what a missing key means. An explicit null is accepted separately in check_value,
// so a new optional type needs both places changed.
bool is_optional(ArgType type) {
  return type == ArgType::OptionalText || type == ArgType::OptionalBool;
}

}  // namespace

Args::~Args() {
  for (auto& [key, entry] : values_) {
    if (entry.first != ArgType::SecretText) continue;
    if (auto* text = std::get_if<std::string>(&entry.second)) wipe_text(*text);
  }
}

bool has_secret_arg(std::span<const ArgSpec> specs) {
  for (const ArgSpec& entry : specs) {
    if (entry.type == ArgType::SecretText) return true;
  }
  return false;
}

// Growing to the current capacity does not reallocate, so the buffer being zeroed is the one that
// held the text. With 5 characters in a capacity of 15, all 15 bytes are cleared.
void wipe_text(std::string& text) {
  // The whole buffer, so bytes left past the end by an earlier, longer text go too.
  text.resize(text.capacity());
  ::explicit_bzero(text.data(), text.size());
  text.clear();
}

// The type is compared as well as the key, because Text, SecretText and ByteList all hold a
// std::string and the variant alone could not tell them apart.
const Args::Value& Args::get(std::string_view key, ArgType type) const {
  const auto found = values_.find(key);
  if (found == values_.end() || found->second.first != type) {
    throw std::logic_error("the command asked for argument `" + std::string(key) +
                           "`, which it does not declare with that type");
  }
  return found->second.second;
}

// Setting a key again replaces both its type and its value. The value must hold the alternative
// that belongs to the type, or the accessor's std::get throws std::bad_variant_access.
void Args::set(std::string_view key, ArgType type, Value value) {
  values_.insert_or_assign(std::string(key), std::pair{type, std::move(value)});
}

// The reference points into the stored map entry, so it must not outlive these Args or a later set
// of the same key.
const std::string& Args::text(std::string_view key) const {
  return std::get<std::string>(get(key, ArgType::Text));
}

const std::string& Args::secret_text(std::string_view key) const {
  return std::get<std::string>(get(key, ArgType::SecretText));
}

// Returns a copy, unlike text(). An absent argument is stored as monostate, which makes get_if
// answer null.
std::optional<std::string> Args::optional_text(std::string_view key) const {
  const Value& value = get(key, ArgType::OptionalText);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return std::nullopt;
}

std::optional<bool> Args::optional_bool(std::string_view key) const {
  const Value& value = get(key, ArgType::OptionalBool);
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  return std::nullopt;
}

bool Args::boolean(std::string_view key) const {
  return std::get<bool>(get(key, ArgType::Bool));
}

std::uint64_t Args::whole_number(std::string_view key) const {
  return std::get<std::uint64_t>(get(key, ArgType::WholeNumber));
}

const Json& Args::json_value(std::string_view key) const {
  return std::get<Json>(get(key, ArgType::JsonValue));
}

const std::string& Args::bytes(std::string_view key) const {
  return std::get<std::string>(get(key, ArgType::ByteList));
}

std::expected<Args, std::string> read_args(std::string_view command,
                                           std::span<const ArgSpec> specs,
                                           const CommandCall& call) {
  Args args;
  if (specs.empty()) return args;

  // A raw payload has no keys to look up, so the refusal names the first declared key, even when
  // every argument is optional.
  if (call.body_kind == CommandCall::Body::Raw) {
    const std::string_view key = specs.front().key;
    return std::unexpected(invalid_args(
        command, key,
        "command " + std::string(command) + " expected a value for key " + std::string(key) +
            " but the IPC call used a bytes payload"));
  }

  JsonDocument document;
  if (!is_blank(call.body)) {
    std::vector<std::string_view> byte_keys;
    // The reader must know the byte-list keys beforehand, since it collects those arrays apart
    // from the JSON tree.
    for (const ArgSpec& entry : specs) {
      if (entry.type == ArgType::ByteList) byte_keys.push_back(entry.key);
    }
    auto read = read_json_document(call.body, byte_keys);
    // The first key is the first one that cannot be read. The reader's message quotes the
    // text it stopped at, which may be a password.
    if (!read) {
      return std::unexpected(invalid_args(command, specs.front().key,
                                          has_secret_arg(specs) ? "the arguments are not valid JSON"
                                                                : read.error()));
    }
    document = std::move(*read);
  }

  Json& root = document.root;
  for (const ArgSpec& entry : specs) {
    if (entry.type == ArgType::ByteList) {
      const auto list = document.byte_lists.find(entry.key);
      if (list != document.byte_lists.end()) {
        // A bad list is reported only when its key's turn comes. If an earlier declared key is
        // missing, that refusal wins.
        if (list->second.error) {
          return std::unexpected(invalid_args(command, entry.key, *list->second.error));
        }
        args.set(entry.key, entry.type, std::move(list->second.bytes));
        continue;
      }
    }
    Json* value = nullptr;
    // A root that is not an object is treated as having no keys, so required arguments are
    // reported missing and optional ones become absent.
    if (root.is_object()) {
      const auto found = root.find(entry.key);
      if (found != root.end()) value = &*found;
    }
    if (value == nullptr) {
      if (is_optional(entry.type)) {
        // Absence is recorded rather than skipped; without an entry, get would throw as if the key
        // had never been declared.
        args.set(entry.key, entry.type, Args::Value());
        continue;
      }
      return std::unexpected(invalid_args(command, entry.key, missing_key(command, entry.key)));
    }
    auto checked = check_value(entry.type, *value);
    if (!checked) return std::unexpected(invalid_args(command, entry.key, checked.error()));
    args.set(entry.key, entry.type, std::move(*checked));
  }
  // Keys in the body that no spec declares are never looked up, so they cause no refusal here.
  return args;
}

}  // namespace lw
