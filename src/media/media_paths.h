// Where the media library's files lie in the data folder. Paths are built only from a
// checked id and one of the five extensions, so an index edited by hand reaches nothing
// outside its own images.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "media/media_id.h"

namespace lw {

using Json = nlohmann::json;

// "media" in the data folder.
std::filesystem::path media_folder(const std::filesystem::path& data_folder);

// The index of an owner: "media/library.json" (plain) or "media/library.bin" (protected)
// for the shared library; "media/own-" + the first 16 hex digits of SHA-256 of the person
// id + ".bin" for a person's (only a protected folder has those).
std::filesystem::path media_index_path(const std::filesystem::path& data_folder,
                                       bool protected_folder, const MediaOwner& owner);

// True when the record is an object whose `id` is a MediaId and whose `ext` is one of the
// five image extensions; only such records are listed, found, read, changed or converted.
bool is_usable_media_record(const Json& record);

// The image file of a record: "media/" + id + "." + ext (plain) or "media/" + id + ".bin"
// (protected); none when the record is not usable.
std::optional<std::filesystem::path> media_file_path(const std::filesystem::path& data_folder,
                                                     bool protected_folder, const Json& record);

// The thumbnail of an image: "media/thumbs/" + id + ".thumb" (plain) or ".bin" (protected);
// none when `id` is not a MediaId.
std::optional<std::filesystem::path> thumbnail_path(const std::filesystem::path& data_folder,
                                                    bool protected_folder, std::string_view id);

// Whether a file under "media" (its path relative to the data folder) belongs to the
// library for export and backups: not a ".tmp" file, not in a folder named "thumbs"; then
// "library.json", "library.bin", "own-" ... ".bin", or a name whose part before the first
// "." is a MediaId.
bool is_media_file(const std::filesystem::path& relative);

}  // namespace lw
