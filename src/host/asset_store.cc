/*
 * Serves page files out of one packed blob. index checks each table row once and keys it by path;
 * serve then decodes the requested path, finds its row and copies or decompresses the bytes into a
 * new body. Because serve does not repeat the bounds checks, a store with entries must come from
 * index.
 */
#include "host/asset_store.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "main/headers.h"

namespace lw {

namespace {

// Types by extension. Texts carry their charset so WebKit never guesses.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"md", "text/plain; charset=utf-8"},
    {"license", "text/plain; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"zip", "application/zip"},
    {"wasm", "application/wasm"},
}};

}  // namespace

std::string asset_content_type(std::string_view path) {
  const auto slash = path.rfind('/');
  // Only the last path component is searched for a dot, so "/v1.2/readme" gets the fallback type
  // and not one for "2/readme".
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  // Lowers ASCII letters only, independent of the locale: "PNG" becomes "png" and matches the
  // table.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  for (const auto& [known, type] : kTypes)
    if (ext == known) return std::string(type);
  return "application/octet-stream";
}

std::expected<AssetStore, std::string> AssetStore::index(const AssetTable& table) {
  AssetStore store;
  // Only the pointer is kept, so the packed data must outlive the store and its copies.
  store.blob_ = table.blob;
  for (const AssetEntry& entry : table.entries) {
    const std::string_view path = entry.path;
    if (path.empty() && entry.size == 0) continue;  // the placeholder row of an empty set
    if (path.empty() || path.front() != '/')
      return std::unexpected("The embedded page file \"" + std::string(path) +
                             "\" has no leading slash.");
    // Subtracting avoids the overflow that offset + stored_size could have, and the first test
    // keeps the subtraction from wrapping. With a blob of 100 and an offset of 90, a stored size
    // of 20 exceeds the remaining 10 and is refused.
    if (entry.offset > table.blob_size || entry.stored_size > table.blob_size - entry.offset)
      return std::unexpected("The embedded page file " + std::string(path) +
                             " lies outside the packed data.");
    // A brotli entry's real size is not known until it is decompressed, so serve checks that one.
    if (!entry.brotli && entry.stored_size != entry.size)
      return std::unexpected("The embedded page file " + std::string(path) +
                             " has a wrong size.");
    if (!store.by_path_.emplace(std::string(path), entry).second)
      return std::unexpected("The embedded page file " + std::string(path) +
                             " is packed twice.");
  }
  return store;
}

bool AssetStore::contains(std::string_view path) const {
  // Takes the path as it is, without the percent-decoding serve does.
  return by_path_.find(path) != by_path_.end();
}

AssetAnswer AssetStore::serve(std::string_view path) const {
  // Decoded once before the lookup, so "/a%20b.png" finds the entry stored as "/a b.png". The type
  // below is chosen from the decoded path too.
  const std::string decoded = percent_decode(path);
  const auto found = by_path_.find(decoded);
  if (found == by_path_.end()) return {404, "text/plain; charset=utf-8", "Not found."};
  const AssetEntry& entry = found->second;
  const auto* stored = blob_ + entry.offset;
  std::string body;
  if (!entry.brotli) {
    body.assign(reinterpret_cast<const char*>(stored), entry.stored_size);
  } else {
    body.resize(entry.size);
    // Goes in as the buffer's capacity and comes back as the bytes written. Output longer than the
    // recorded size fails in the decoder, and shorter output fails the comparison.
    std::size_t out_size = body.size();
    const auto result = BrotliDecoderDecompress(
        entry.stored_size, stored, &out_size, reinterpret_cast<uint8_t*>(body.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.size)
      return {500, "text/plain; charset=utf-8", "Could not read the file."};
  }
  return {200, asset_content_type(decoded), std::move(body)};
}

}  // namespace lw
