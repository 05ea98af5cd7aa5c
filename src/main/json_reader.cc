#include "main/json_reader.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lw {
namespace {

constexpr std::size_t kMaxQuotedText = 40;
constexpr std::string_view kByteExpected = "a byte (0 to 255)";

// nlohmann's messages start with "[json.exception.parse_error.101] "; the user gains
// nothing from that tag.
std::string without_exception_tag(std::string message) {
  if (message.starts_with("[json.exception.")) {
    const auto end = message.find("] ");
    if (end != std::string::npos) message.erase(0, end + 2);
  }
  return message;
}

std::string depth_message() {
  return "the JSON is nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
}

// Builds the DOM from SAX events, counting depth, and diverts top-level byte lists.
class Builder {
 public:
  explicit Builder(std::span<const std::string_view> byte_list_keys)
      : byte_list_keys_(byte_list_keys) {}

  bool null() { return value(Json(nullptr)); }
  bool boolean(bool v) { return value(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) {
    if (in_byte_list() && list_depth_ == 0) {
      if (v > 255) {
        fail_byte("invalid value: integer `" + std::to_string(v) + "`, expected " +
                  std::string(kByteExpected));
      } else if (!current_list().error) {
        current_list().bytes.push_back(static_cast<char>(static_cast<unsigned char>(v)));
      }
      return true;
    }
    return value(Json(v));
  }
  bool number_float(Json::number_float_t v, const std::string&) { return value(Json(v)); }
  bool string(std::string& v) { return value(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return value(Json(std::move(v))); }

  bool start_object(std::size_t) {
    if (!enter()) return false;
    if (in_byte_list()) {
      if (list_depth_++ == 0) fail_byte(type_mismatch(Json::object(), kByteExpected));
      return true;
    }
    stack_.push_back(place(Json::object()));
    return true;
  }
  bool key(std::string& k) {
    if (in_byte_list()) return true;
    key_ = std::move(k);
    // A repeated key replaces what came before, whichever form it took.
    if (stack_.size() == 1 && is_byte_list_key(key_)) {
      stack_.back()->erase(key_);
      document_.byte_lists.erase(key_);
    }
    return true;
  }
  bool end_object() {
    --depth_;
    if (in_byte_list()) {
      --list_depth_;
      return true;
    }
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (!enter()) return false;
    if (in_byte_list()) {
      if (list_depth_++ == 0) fail_byte(type_mismatch(Json::array(), kByteExpected));
      return true;
    }
    if (stack_.size() == 1 && stack_.back()->is_object() && is_byte_list_key(key_)) {
      byte_list_key_ = key_;
      document_.byte_lists[key_] = ByteListRead{};
      list_depth_ = 0;
      return true;
    }
    stack_.push_back(place(Json::array()));
    return true;
  }
  bool end_array() {
    --depth_;
    if (in_byte_list()) {
      if (list_depth_ == 0) {
        byte_list_key_.reset();
      } else {
        --list_depth_;
      }
      return true;
    }
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = without_exception_tag(ex.what());
    return false;
  }

  std::expected<JsonDocument, std::string> finish(bool parsed) {
    if (!parsed || error_) {
      return std::unexpected(error_ ? *error_ : std::string("the JSON could not be read"));
    }
    return std::move(document_);
  }

 private:
  bool enter() {
    if (++depth_ > kMaxJsonDepth) {
      error_ = depth_message();
      return false;
    }
    return true;
  }

  bool is_byte_list_key(std::string_view k) const {
    return std::find(byte_list_keys_.begin(), byte_list_keys_.end(), k) !=
           byte_list_keys_.end();
  }

  bool in_byte_list() const { return byte_list_key_.has_value(); }
  ByteListRead& current_list() { return document_.byte_lists[*byte_list_key_]; }

  // Records the first reason a byte list is not one; the bytes read so far are dropped.
  void fail_byte(std::string reason) {
    ByteListRead& list = current_list();
    if (list.error) return;
    list.error = std::move(reason);
    std::string().swap(list.bytes);
  }

  bool value(Json v) {
    if (in_byte_list()) {
      if (list_depth_ == 0) {
        if (v.is_number_integer() && !v.is_number_unsigned()) {
          fail_byte("invalid value: " + describe_json_value(v) + ", expected " +
                    std::string(kByteExpected));
        } else {
          fail_byte(type_mismatch(v, kByteExpected));
        }
      }
      return true;
    }
    place(std::move(v));
    return true;
  }

  // Puts a value where the parser stands and returns where it landed. Parents on the stack
  // are never changed while a child is open, so their pointers stay valid.
  Json* place(Json v) {
    if (stack_.empty()) {
      document_.root = std::move(v);
      return &document_.root;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }

  std::span<const std::string_view> byte_list_keys_;
  JsonDocument document_;
  std::vector<Json*> stack_;
  std::string key_;
  std::optional<std::string> byte_list_key_;
  std::size_t list_depth_ = 0;  // containers open inside the current byte list
  std::size_t depth_ = 0;
  std::optional<std::string> error_;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of the "\uXXXX" escape at `at`, or -1 when there is none.
long escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// `text` with every unpaired surrogate escape ("\uD800" with no low half after it, or a
// lone "\uDC00") replaced by "\uFFFD" of the same length: the page's JSON.stringify writes
// them for cut UTF-16 text, and one odd character must not refuse a whole command. Empty
// when there is none, so the usual text is never copied.
std::optional<std::string> with_lone_surrogates_replaced(std::string_view text) {
  std::optional<std::string> mended;
  for (std::size_t at = text.find('\\'); at != std::string_view::npos;
       at = text.find('\\', at)) {
    const long unit = escaped_unit(text, at);
    if (unit < 0) {
      at += 2;  // any other escape, "\\" included, is two characters
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high) {
      const long next = escaped_unit(text, at + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        at += 12;  // a proper pair
        continue;
      }
    }
    if (high || low) {
      if (!mended) mended.emplace(text);
      mended->replace(at, 6, "\\uFFFD");
    }
    at += 6;
  }
  return mended;
}

}  // namespace

std::expected<JsonDocument, std::string> read_json_document(
    std::string_view text, std::span<const std::string_view> byte_list_keys) {
  Builder builder(byte_list_keys);
  const std::optional<std::string> mended = with_lone_surrogates_replaced(text);
  if (mended) text = *mended;
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& ex) {
    return std::unexpected(without_exception_tag(ex.what()));
  }
  return builder.finish(parsed);
}

std::expected<Json, std::string> read_json(std::string_view text) {
  auto document = read_json_document(text, {});
  if (!document) return std::unexpected(std::move(document.error()));
  return std::move(document->root);
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      // Long texts are cut: an error message is no place for a whole document.
      if (text.size() <= kMaxQuotedText) {
        return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
      }
      const Json cut(text.substr(0, kMaxQuotedText));
      std::string quoted = cut.dump(-1, ' ', false, Json::error_handler_t::replace);
      quoted.insert(quoted.size() - 1, "\xE2\x80\xA6");
      return "string " + quoted;
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

std::string type_mismatch(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

}  // namespace lw
