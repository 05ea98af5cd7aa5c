/*
 * Works on decoded characters, so that control removal, trimming and the length cut never split a
 * UTF-8 sequence, and encodes the result again at the end. Tags take the same path, then are
 * lower-cased and compared with those already kept.
 */
#include "media/clean_text.h"

#include <algorithm>

#include "main/unicode_text.h"
#include "main/utf8.h"
#include "media/lower_case.h"

namespace lw {
namespace {

bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

}  // namespace

std::string clean_text(std::string_view text, std::size_t most) {
  std::u32string characters = decode_characters(text);
  // Controls go before the trim, so white space behind one is still reached. Tab and newline are
  // controls too: "a\tb" becomes "ab".
  std::erase_if(characters, is_control);
  std::size_t begin = 0;
  std::size_t end = characters.size();
  while (begin < end && is_unicode_white_space(characters[begin])) ++begin;
  while (end > begin && is_unicode_white_space(characters[end - 1])) --end;
  const std::size_t kept = std::min(end - begin, most);
  return encode_characters(std::u32string_view(characters).substr(begin, kept));
}

std::vector<std::string> clean_tags(const Json& value) {
  std::vector<std::string> tags;
  if (!value.is_array()) return tags;
  for (const Json& element : value) {
    if (tags.size() == kMostTags) break;
    const std::string_view text =
        element.is_string() ? std::string_view(element.get_ref<const std::string&>()) : "";
    std::string tag = to_lower_case(clean_text(text, kMostTagCharacters));
    // Compared after lower-casing, so "Cat" after "cat" is a repeat.
    if (tag.empty() || std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
    tags.push_back(std::move(tag));
  }
  return tags;
}

}  // namespace lw
