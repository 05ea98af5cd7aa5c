#include "media/image_type.h"

#include "main/unicode_text.h"
#include "main/utf8.h"

namespace lw {
namespace {

constexpr std::size_t kSvgWindow = 4096;
constexpr char32_t kByteOrderMark = 0xFEFF;

bool looks_like_svg(std::string_view bytes) {
  const std::u32string text = decode_characters(bytes.substr(0, kSvgWindow));
  std::size_t at = 0;
  while (at < text.size() && text[at] == kByteOrderMark) ++at;
  while (at < text.size() && is_unicode_white_space(text[at])) ++at;
  const std::u32string_view rest = std::u32string_view(text).substr(at);
  return rest.starts_with(U'<') && rest.find(U"<svg") != std::u32string_view::npos;
}

}  // namespace

std::optional<ImageType> sniff_image_type(std::string_view bytes) {
  if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) {
    return ImageType{"image/png", "png"};
  }
  if (bytes.starts_with("\xFF\xD8\xFF")) return ImageType{"image/jpeg", "jpg"};
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
    return ImageType{"image/gif", "gif"};
  }
  if (bytes.size() >= 13 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
    return ImageType{"image/webp", "webp"};
  }
  if (looks_like_svg(bytes)) return ImageType{"image/svg+xml", "svg"};
  return std::nullopt;
}

bool is_media_extension(std::string_view ext) {
  return ext == "png" || ext == "jpg" || ext == "gif" || ext == "webp" || ext == "svg";
}

}  // namespace lw
