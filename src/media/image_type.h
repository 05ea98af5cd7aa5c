// Recognising an image by its first bytes; file names never count.
#pragma once

#include <optional>
#include <string_view>

namespace lw {

struct ImageType {
  std::string_view mime;  // "image/png", "image/jpeg", "image/gif", "image/webp", "image/svg+xml"
  std::string_view ext;   // "png", "jpg", "gif", "webp", "svg"
};

// The type of the bytes: PNG (8-byte signature), JPEG (FF D8 FF), GIF ("GIF87a" or
// "GIF89a"), WebP ("RIFF" and "WEBP" at 8, at least 13 bytes), or SVG: the first 4096
// bytes as UTF-8, leading byte-order marks and white space skipped, begin with "<" and
// hold "<svg". None for anything else.
std::optional<ImageType> sniff_image_type(std::string_view bytes);

// True for the five extensions sniff_image_type gives.
bool is_media_extension(std::string_view ext);

}  // namespace lw
