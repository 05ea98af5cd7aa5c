#include "main/record_ids.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

#include "main/json_reader.h"
#include "main/utf8.h"

namespace lw {

std::optional<std::string> repeated_record_id(const Json& workspace) {
  if (!workspace.is_object()) return std::nullopt;
  for (const char* list : {"issuers", "clients", "invoices", "documents", "persons"}) {
    const auto records = workspace.find(list);
    if (records == workspace.end() || !records->is_array()) continue;
    std::set<std::string> seen;
    for (const Json& record : *records) {
      if (!record.is_object()) continue;
      const auto id = record.find("id");
      if (id == record.end() || id->is_null()) continue;
      // Keyed as the rights checks match records: the text, or the JSON of any other id.
      const std::string key = id->is_string() ? id->get<std::string>() : id->dump();
      if (!seen.insert(key).second) return std::string("Two ") + list + " have the same id.";
    }
  }
  return std::nullopt;
}

namespace {

// One pass over a JSON text: enough of a reader to find the ids of the records in the
// workspace's lists and to step over everything else. Any structural fault stops it.
class IdScanner {
 public:
  explicit IdScanner(std::string_view text) : text_(text) {}

  std::optional<std::string> run() {
    skip_space();
    if (!take('{')) return std::nullopt;
    std::map<std::string, std::vector<std::string>> lists;
    skip_space();
    if (!take('}')) {
      for (;;) {
        std::string key;
        if (!read_string(&key)) return std::nullopt;
        skip_space();
        if (!take(':')) return std::nullopt;
        skip_space();
        if (is_record_list(key) && peek() == '[') {
          auto ids = read_record_ids();
          if (!ids) return std::nullopt;
          lists[key] = std::move(*ids);  // a repeated key counts once, its last value
        } else if (!skip_value()) {
          return std::nullopt;
        }
        skip_space();
        if (take(',')) {
          skip_space();
          continue;
        }
        if (take('}')) break;
        return std::nullopt;
      }
    }
    skip_space();
    if (at_ != text_.size()) return std::nullopt;
    for (const char* list : kLists) {
      const auto found = lists.find(list);
      if (found == lists.end()) continue;
      std::unordered_set<std::string_view> seen;
      seen.reserve(found->second.size());
      for (const std::string& id : found->second) {
        if (!seen.insert(id).second) return std::string("Two ") + list + " have the same id.";
      }
    }
    return std::nullopt;
  }

 private:
  static constexpr const char* kLists[] = {"issuers", "clients", "invoices", "documents",
                                           "persons"};

  static bool is_record_list(std::string_view key) {
    for (const char* list : kLists) {
      if (key == list) return true;
    }
    return false;
  }

  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool take(char c) {
    if (peek() != c || at_ >= text_.size()) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool read_hex4(std::uint32_t* value) {
    if (text_.size() - at_ < 4) return false;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(text_[at_ + i]);
      if (d < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    at_ += 4;
    *value = v;
    return true;
  }

  // A string at the current place; decoded into `out` when given.
  bool read_string(std::string* out) {
    if (!take('"')) return false;
    // Most strings hold no escape: their bytes up to the closing quote are the text. This
    // reader checks structure, not every rule of JSON, so the fast way is taken.
    const char* base = text_.data();
    const auto* quote = static_cast<const char*>(std::memchr(base + at_, '"', text_.size() - at_));
    if (quote == nullptr) return false;
    const std::size_t end = static_cast<std::size_t>(quote - base);
    if (std::memchr(base + at_, '\\', end - at_) == nullptr) {
      if (out) out->append(text_.substr(at_, end - at_));
      at_ = end + 1;
      return true;
    }
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        if (out) *out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!read_hex4(&cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!take('\\') || !take('u') || !read_hex4(&low) || low < 0xDC00 || low > 0xDFFF) {
              return false;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          if (out) append_utf8(*out, static_cast<char32_t>(cp));
          continue;
        }
        default: return false;
      }
      if (out) *out += plain;
    }
    return false;
  }

  // A number, true, false or null: its text, which is how a record's other ids are keyed.
  bool read_scalar(std::string* out) {
    const std::size_t start = at_;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' ||
          c == 'E') {
        ++at_;
      } else {
        break;
      }
    }
    if (at_ == start) return false;
    if (out) out->assign(text_.substr(start, at_ - start));
    return true;
  }

  // Steps over one value, however deep, without recursion.
  bool skip_value() {
    std::size_t depth = 0;
    for (;;) {
      skip_space();
      const char c = peek();
      if (c == '"') {
        if (!read_string(nullptr)) return false;
      } else if (c == '{' || c == '[') {
        ++at_;
        ++depth;
        continue;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return false;
        ++at_;
        --depth;
      } else if (!read_scalar(nullptr)) {
        return false;
      }
      // After a value (or a closed container): the next one in the enclosing container.
      for (;;) {
        if (depth == 0) return true;
        skip_space();
        const char next = peek();
        if (next == ',' || next == ':') {
          ++at_;
          break;
        }
        if (next == '}' || next == ']') {
          ++at_;
          --depth;
          continue;
        }
        return false;
      }
    }
  }

  // The ids of the records of a list: each object's last "id" member, as the rights checks
  // key them (a text as it reads, anything else as its JSON); records without one are left out.
  std::optional<std::vector<std::string>> read_record_ids() {
    std::vector<std::string> ids;
    if (!take('[')) return std::nullopt;
    skip_space();
    if (take(']')) return ids;
    for (;;) {
      skip_space();
      if (peek() == '{') {
        auto id = read_record_id();
        if (!id) return std::nullopt;
        if (*id) ids.push_back(std::move(**id));
      } else if (!skip_value()) {
        return std::nullopt;
      }
      skip_space();
      if (take(',')) continue;
      if (take(']')) return ids;
      return std::nullopt;
    }
  }

  std::optional<std::optional<std::string>> read_record_id() {
    std::optional<std::string> id;
    if (!take('{')) return std::nullopt;
    skip_space();
    if (take('}')) return id;
    for (;;) {
      skip_space();
      std::string key;
      if (!read_string(&key)) return std::nullopt;
      skip_space();
      if (!take(':')) return std::nullopt;
      skip_space();
      if (key != "id") {
        if (!skip_value()) return std::nullopt;
      } else if (peek() == '"') {
        std::string text;
        if (!read_string(&text)) return std::nullopt;
        id = std::move(text);
      } else if (peek() == '{' || peek() == '[') {
        // An object or list as id: keyed by its compact JSON, as the document reader does.
        const std::size_t start = at_;
        if (!skip_value()) return std::nullopt;
        auto value = read_json(text_.substr(start, at_ - start));
        if (!value) return std::nullopt;
        id = value->dump();
      } else {
        std::string scalar;
        if (!read_scalar(&scalar)) return std::nullopt;
        if (scalar == "null") {
          id.reset();
        } else {
          auto value = read_json(scalar);  // numbers as the document reader writes them
          if (!value) return std::nullopt;
          id = value->dump();
        }
      }
      skip_space();
      if (take(',')) continue;
      if (take('}')) return id;
      return std::nullopt;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string> repeated_record_id_in_text(std::string_view text) {
  return IdScanner(text).run();
}

}  // namespace lw
