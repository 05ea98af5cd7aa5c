/*
 * Tells image formats apart by their leading bytes, and separately decides whether SVG text may be
 * drawn. Sniffing compares fixed signatures first and decodes text only when none fits; it does
 * not run the SVG refusal, which callers ask for themselves. The refusal first settles that the
 * markup is in ASCII bytes, since its later searches for entities and DOCTYPEs compare bytes.
 */
#include "media/image_type.h"

#include "main/unicode_text.h"
#include "main/utf8.h"

namespace lw {
namespace {

constexpr std::size_t kSvgWindow = 4096;
constexpr char32_t kByteOrderMark = 0xFEFF;

bool looks_like_svg(std::string_view bytes) {
  // The cut may split the last character, which then decodes to U+FFFD and cannot affect the
  // search. "<svg" must lie wholly inside the window.
  const std::u32string text = decode_characters(bytes.substr(0, kSvgWindow));
  std::size_t at = 0;
  while (at < text.size() && text[at] == kByteOrderMark) ++at;
  while (at < text.size() && is_unicode_white_space(text[at])) ++at;
  const std::u32string_view rest = std::u32string_view(text).substr(at);
  // "<svg" may come later than the first "<", since an XML declaration, a comment or a DOCTYPE can
  // precede it. The match is case-sensitive.
  return rest.starts_with(U'<') && rest.find(U"<svg") != std::u32string_view::npos;
}

constexpr std::string_view kSvgEntities =
    "That SVG declares entities of its own, which the app does not draw. Save it without a "
    "DOCTYPE, or use PNG, JPG, WebP or GIF.";
constexpr std::string_view kSvgEncoding =
    "That SVG is written in a text encoding the app cannot check. Save it as UTF-8, or use "
    "PNG, JPG, WebP or GIF.";

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `word` (lower-case ASCII) next appears in `text` from `from`, ASCII case ignored.
std::size_t find_folded(std::string_view text, std::string_view word, std::size_t from = 0) {
  // `word` must not be empty, as its first character is read below. This check covers only texts
  // shorter than the word.
  if (word.size() > text.size()) return std::string_view::npos;
  for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
    if (lower_ascii(text[at]) != word[0]) continue;
    std::size_t k = 1;
    while (k < word.size() && lower_ascii(text[at + k]) == word[k]) ++k;
    if (k == word.size()) return at;
  }
  return std::string_view::npos;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The encoding named by an XML declaration at the start of `text` (after a byte-order mark
// and white space), lower-cased; empty when there is no declaration or it names none.
std::string declared_encoding(std::string_view text) {
  std::size_t at = 0;
  if (text.starts_with("\xEF\xBB\xBF")) at = 3;
  while (at < text.size() && is_xml_space(text[at])) ++at;
  if (text.substr(at, 5) != "<?xml") return {};
  const std::size_t end = text.find("?>", at);
  // Without a closing "?>" the whole rest of the text is searched as the declaration.
  const std::string_view declaration =
      text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  std::size_t key = find_folded(declaration, "encoding");
  if (key == std::string_view::npos) return {};
  key += 8;
  while (key < declaration.size() && (is_xml_space(declaration[key]) || declaration[key] == '=')) {
    ++key;
  }
  if (key >= declaration.size() || (declaration[key] != '"' && declaration[key] != '\'')) {
    // "?" is not an accepted name, so an encoding that is mentioned but cannot be read leads to
    // refusal, while an empty result would pass as no declaration.
    return "?";
  }
  const char quote = declaration[key];
  const std::size_t close = declaration.find(quote, key + 1);
  if (close == std::string_view::npos) return "?";
  std::string name(declaration.substr(key + 1, close - key - 1));
  for (char& c : name) c = lower_ascii(c);
  return name.empty() ? "?" : name;
}

// Whether markup in that encoding is written in ASCII bytes, as a look at the bytes assumes.
bool ascii_markup_encoding(std::string_view name) {
  return name.empty() || name == "utf-8" || name == "utf8" || name == "us-ascii" ||
         name == "ascii" || name.starts_with("iso-8859-") || name.starts_with("windows-125") ||
         name == "latin1";
}

// Whether a DOCTYPE in `text` has an internal subset, or never closes.
bool doctype_has_subset(std::string_view text) {
  // Each DOCTYPE found is examined, so a plain one cannot hide a later one with a subset.
  for (std::size_t at = find_folded(text, "<!doctype"); at != std::string_view::npos;
       at = find_folded(text, "<!doctype", at + 1)) {
    std::size_t k = at + 9;
    for (;; ++k) {
      if (k >= text.size()) return true;
      const char c = text[k];
      if (c == '[') return true;
      if (c == '>') break;
      if (c == '"' || c == '\'') {
        // Jumps to the closing quote, and the loop's ++k then steps past it. In <!DOCTYPE svg
        // "a>b"> the ">" inside the literal therefore does not end the scan.
        k = text.find(c, k + 1);
        if (k == std::string_view::npos) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::optional<std::string_view> svg_refusal(std::string_view bytes) {
  // This must come first: in UTF-16, for instance, zero bytes between the letters would keep
  // "<!entity" from matching.
  if (!ascii_markup_encoding(declared_encoding(bytes))) return kSvgEncoding;
  if (find_folded(bytes, "<!entity") != std::string_view::npos || doctype_has_subset(bytes)) {
    return kSvgEntities;
  }
  return std::nullopt;
}

std::optional<ImageType> sniff_image_type(std::string_view bytes) {
  if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) {
    return ImageType{"image/png", "png"};
  }
  if (bytes.starts_with("\xFF\xD8\xFF")) return ImageType{"image/jpeg", "jpg"};
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
    return ImageType{"image/gif", "gif"};
  }
  // Bytes 4 to 7 hold the RIFF size and are not compared. The length check also keeps substr(8, 4)
  // within the data.
  if (bytes.size() >= 13 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
    return ImageType{"image/webp", "webp"};
  }
  if (looks_like_svg(bytes)) return ImageType{"image/svg+xml", "svg"};
  return std::nullopt;
}

// Exact match without a dot: "jpeg", "PNG" and ".png" are all false.
bool is_media_extension(std::string_view ext) {
  return ext == "png" || ext == "jpg" || ext == "gif" || ext == "webp" || ext == "svg";
}

}  // namespace lw
