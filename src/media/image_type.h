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

// Why SVG bytes must not be drawn, or none when they may. A web view expands an SVG's own
// entities without bound (a few hundred bytes of nested entities grow to gigabytes), so an
// SVG that declares any is refused: "<!ENTITY" anywhere, or a DOCTYPE with an internal subset
// ("[" before its closing ">", quoted literals skipped; an unclosed one counts). A DOCTYPE
// without a subset, as drawing programs write it, is harmless. The whole text is looked at,
// so the XML declaration must name an encoding whose markup bytes are ASCII (UTF-8,
// US-ASCII, ISO-8859-*, windows-125*) or none; any other is refused, as its markup could
// hide from a look at the bytes.
std::optional<std::string_view> svg_refusal(std::string_view bytes);

// True for the five extensions sniff_image_type gives.
bool is_media_extension(std::string_view ext);

}  // namespace lw
