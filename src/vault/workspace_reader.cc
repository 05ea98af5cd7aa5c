#include "vault/workspace_reader.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "main/json_reader.h"

namespace lw {
namespace {

// Below this size one thread reads the whole text sooner than several can be started.
constexpr std::size_t kSplitFromBytes = std::size_t{1} << 20;
constexpr unsigned kMostThreads = 8;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the pieces of a top-level object are in the text. It finds only where each piece
// ends; every piece is then read, and so checked, by read_json, and everything between the
// pieces is checked here, so a layout this accepts reads as read_json reads the whole.
class Layout {
 public:
  struct Member {
    std::string_view key;                  // the key's JSON text, quotes included
    std::string_view value;                // the value's text when it is not a list
    std::vector<std::string_view> items;   // a list's elements
    bool is_list = false;
  };

  explicit Layout(std::string_view text) : text_(text) {}

  // The members in text order; nothing when the text is not laid out as expected.
  std::optional<std::vector<Member>> members() {
    std::vector<Member> found;
    skip_space();
    if (!take('{')) return std::nullopt;
    skip_space();
    if (at_ < text_.size() && text_[at_] == '}') return std::nullopt;  // nothing to share out
    for (;;) {
      Member member;
      const std::size_t key_at = at_;
      if (!skip_string()) return std::nullopt;
      member.key = text_.substr(key_at, at_ - key_at);
      skip_space();
      if (!take(':')) return std::nullopt;
      skip_space();
      if (at_ < text_.size() && text_[at_] == '[') {
        member.is_list = true;
        ++at_;
        skip_space();
        if (!take(']')) {
          for (;;) {
            const std::size_t item_at = at_;
            if (!skip_value(2)) return std::nullopt;
            member.items.push_back(text_.substr(item_at, at_ - item_at));
            skip_space();
            if (take(']')) break;
            if (!take(',')) return std::nullopt;
            skip_space();
          }
        }
      } else {
        const std::size_t value_at = at_;
        if (!skip_value(1)) return std::nullopt;
        member.value = text_.substr(value_at, at_ - value_at);
      }
      found.push_back(std::move(member));
      skip_space();
      if (take('}')) break;
      if (!take(',')) return std::nullopt;
      skip_space();
    }
    skip_space();
    if (at_ != text_.size()) return std::nullopt;
    return found;
  }

 private:
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  void skip_space() {
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
  }

  // Past one string from its opening quote; false when there is none or it never closes.
  bool skip_string() {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c == '\\') ++at_;
    }
    return false;
  }

  // Past one value inside containers `depth` deep (the top-level object is depth 1). A
  // nesting deeper than read_json allows is not laid out here.
  bool skip_value(std::size_t depth) {
    if (at_ >= text_.size()) return false;
    const char first = text_[at_];
    if (first == '"') return skip_string();
    if (first != '{' && first != '[') {
      const std::size_t from = at_;
      while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != ',' &&
             text_[at_] != ']' && text_[at_] != '}') {
        ++at_;
      }
      return at_ > from;
    }
    std::size_t open = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        if (!skip_string()) return false;
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') {
        if (depth + ++open > kMaxJsonDepth) return false;
      } else if (c == '}' || c == ']') {
        if (--open == 0) return true;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Reads every piece into its slot, the pieces shared among threads in runs of about equal
// size; false when any piece is not JSON.
bool read_pieces(const std::vector<std::string_view>& pieces, std::vector<Json>& slots) {
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  const unsigned threads =
      std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
  const std::size_t share = total / threads + 1;
  std::atomic<bool> ok{true};
  auto read_run = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && ok.load(std::memory_order_relaxed); ++i) {
      auto value = read_json(pieces[i]);
      if (!value) {
        ok = false;
        return;
      }
      slots[i] = std::move(*value);
    }
  };
  std::vector<std::future<void>> runs;
  std::size_t from = 0;
  std::size_t size = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    size += pieces[i].size();
    if (size >= share || i + 1 == pieces.size()) {
      runs.push_back(std::async(std::launch::async, read_run, from, i + 1));
      from = i + 1;
      size = 0;
    }
  }
  for (auto& run : runs) run.get();
  return ok;
}

std::optional<Json> read_whole(std::string_view text) {
  auto value = read_json(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

std::optional<Json> read_workspace_json(std::string_view text) {
  if (text.size() < kSplitFromBytes) return read_whole(text);
  auto members = Layout(text).members();
  if (!members) return read_whole(text);

  // Keys and plain values first, then every list element, all read as pieces.
  std::vector<std::string_view> pieces;
  for (const auto& member : *members) {
    pieces.push_back(member.key);
    if (!member.is_list) pieces.push_back(member.value);
    pieces.insert(pieces.end(), member.items.begin(), member.items.end());
  }
  std::vector<Json> slots(pieces.size());
  if (!read_pieces(pieces, slots)) return read_whole(text);

  Json document = Json::object();
  std::size_t next = 0;
  for (const auto& member : *members) {
    const Json& key = slots[next++];
    if (!key.is_string()) return read_whole(text);
    Json value;
    if (member.is_list) {
      Json::array_t items;
      items.reserve(member.items.size());
      for (std::size_t i = 0; i < member.items.size(); ++i) items.push_back(std::move(slots[next++]));
      value = Json(std::move(items));
    } else {
      value = std::move(slots[next++]);
    }
    // A repeated key keeps its last value, as read_json does.
    document[key.get<std::string>()] = std::move(value);
  }
  return document;
}

}  // namespace lw
