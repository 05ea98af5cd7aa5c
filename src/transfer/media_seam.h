// What the export, backup and import need of the media library. The media store owns these
// rules; until it is part of the build they are kept here, by the same rules, behind these
// few functions so the store can take their place.
#pragma once

#include <expected>
#include <mutex>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vault/signed_in_session.h"

namespace lw {

using Json = nlohmann::json;

// True when `name`, a file directly in "media" (or in `parent` inside it), belongs to the
// library: not a ".tmp" file, not in "thumbs", and "library.json", "library.bin", "own-…
// .bin" or a name whose part before its first "." is an image id (32 of 0-9, a-f).
bool is_media_library_file(std::string_view parent, std::string_view name);

// One library image for a readable copy: its record with `private` set, and its bytes.
struct ExportImage {
  Json record;
  std::string bytes;
};

// The images a readable copy holds, in library order; an image that cannot be read is left
// out. A plain folder reads "media/library.json" and the plain image files; a protected
// folder has no readable images until the media store can open them. Fails with "The media
// library is damaged." when the plain index is not JSON.
std::expected<std::vector<ExportImage>, std::string> collect_export_images(
    const std::filesystem::path& data_folder, const SignedInSession* session);

// Exclusive use of the media library's files while the import replaces them; the media
// store's own changes take the same lock.
std::unique_lock<std::mutex> lock_media_library();

}  // namespace lw
