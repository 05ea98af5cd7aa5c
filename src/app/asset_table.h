// The page's files, packed at build time into one blob linked into the executable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lw {

// One packed file. Entries are sorted by path, byte order.
struct AssetEntry {
  const char* path;           // begins with "/", e.g. "/fonts/fonts.json"
  std::uint64_t offset;       // where the stored bytes start in the blob
  std::uint64_t stored_size;  // stored bytes (Brotli stream or the file itself)
  std::uint64_t size;         // the file's own size
  bool brotli;                // stored bytes are a Brotli stream (else stored as is)
};

struct AssetTable {
  std::span<const AssetEntry> entries;
  const unsigned char* blob = nullptr;
  std::size_t blob_size = 0;
};

// The table generated into this executable by the asset pipeline; never fails.
AssetTable embedded_asset_table();

}  // namespace lw
