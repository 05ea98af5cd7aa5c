// The embedded page files, looked up by the path of an app://localhost/ request.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "app/asset_table.h"

namespace lw {

// An answer to a request for a page file.
struct AssetAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
};

// The content type served for a file name, chosen by its extension (lower-cased);
// "application/octet-stream" when the extension is unknown or missing.
std::string asset_content_type(std::string_view path);

class AssetStore {
 public:
  // Indexes a packed table; fails with a sentence when an entry lies outside the blob,
  // a path repeats or a path does not begin with "/".
  static std::expected<AssetStore, std::string> index(const AssetTable& table);

  // The file at `path` (a URL path such as "/index.html", percent-escapes allowed):
  // 200 with its bytes and content type, 404 "Not found." when it is not in the set,
  // 500 "Could not read the file." when its stored bytes do not decompress.
  AssetAnswer serve(std::string_view path) const;

  // Whether a file is stored under exactly this path.
  bool contains(std::string_view path) const;

  // How many files the set holds.
  std::size_t size() const { return by_path_.size(); }

 private:
  const unsigned char* blob_ = nullptr;
  std::map<std::string, AssetEntry, std::less<>> by_path_;
};

}  // namespace lw
