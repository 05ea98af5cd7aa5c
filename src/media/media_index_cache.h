// Parsed media indexes kept between calls, each under the identity (device, inode, size,
// modification time) of the file it came from, so a card-per-call screen does not parse a
// large library once per card. An entry answers only while its files are unchanged, so it
// gives exactly what reading afresh would; protected entries also name the session, and
// every entry is dropped when a session leaves the slot.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/beneath.h"

namespace lw {

using Json = nlohmann::json;

// One index's records as stored, and where the first usable record of each id is.
struct LoadedIndex {
  std::vector<Json> records;
  std::unordered_map<std::string, std::size_t> first_usable;
};

using SharedIndex = std::shared_ptr<const LoadedIndex>;

// The records of a parsed MediaIndex value (its `images` when that is an array), indexed.
SharedIndex make_loaded_index(Json index);

// What an entry was read from: the index file, and for a protected index "vault.json".
struct IndexSource {
  FileIdentity index;
  std::optional<FileIdentity> vault;
  bool operator==(const IndexSource&) const = default;
};

// The index kept under `key` when it was read from exactly `source`; null otherwise.
SharedIndex find_cached_index(const std::string& key, const IndexSource& source);

// Keeps `index` under `key` for `source`, replacing what was there.
void keep_cached_index(const std::string& key, const IndexSource& source, SharedIndex index);

// Forgets every kept index. Never fails.
void drop_media_index_cache();

}  // namespace lw
