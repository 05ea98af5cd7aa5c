// The media library on disk: the index of each owner, the image files and thumbnails, and
// the copies kept of what is replaced or removed. A context with a session is a protected
// folder (files sealed with the session's keys); one without is a plain folder.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/platform.h"
#include "media/media_id.h"

namespace lw {

using Json = nlohmann::json;
struct SignedInSession;

// The largest image the library takes, and the largest stored thumbnail.
inline constexpr std::size_t kMostImageBytes = 10'485'760;
inline constexpr std::size_t kMostThumbnailBytes = 524'288;

inline constexpr std::string_view kMediaDamaged = "The media library is damaged.";
inline constexpr std::string_view kNoLibraryAccess =
    "You don't have access to that part of the library.";
inline constexpr std::string_view kOnlyViewData = "You can only view this data.";
inline constexpr std::string_view kUnknownImage = "Unknown image.";
inline constexpr std::string_view kPrivateNeedsProtection =
    "Private images need a data folder protected with passwords.";

struct MediaContext {
  std::filesystem::path data_folder;
  const SignedInSession* session = nullptr;  // null: a plain folder

  bool is_protected() const { return session != nullptr; }
};

// A library record with the owner whose index holds it.
struct OwnedRecord {
  MediaOwner owner;
  Json record;
};

// The records of an owner's index, as stored. A plain folder has only the shared index
// ("media/library.json"); an owner's index there is always empty. A missing index is
// empty. Fails with "The media library is damaged." (not JSON, or a malformed sealed
// file), "Could not read <path>: <reason>" for an index that is there but cannot be read
// (a link, a folder, past 64 MiB), or the vault's and the envelope's sentences.
std::expected<std::vector<Json>, std::string> load_media_index(const MediaContext& context,
                                                               const MediaOwner& owner);

// Writes {"images": records, "version": 1} as the owner's index, first keeping the old
// file as the day's first state when `day` (sanitised) is not empty: "backups/media/
// library-<day>.json" in a plain folder, "backups/<day>/<file name>" in a protected one,
// never replaced. Fails with "You don't have access to that part of the library.", "You
// can only view this data." or atomic_write's sentences; a failed copy never stops it.
std::expected<void, std::string> save_media_index(Platform& platform, const MediaContext& context,
                                                  const MediaOwner& owner,
                                                  const std::vector<Json>& records,
                                                  std::string_view day);

// The plain bytes of a record's image. Fails with "The image <name> is missing from the
// media folder." (no such file, unreadable, not a usable record), "An image is damaged.",
// or the vault's and the envelope's sentences.
std::expected<std::string, std::string> read_media_image(const MediaContext& context,
                                                         const Json& record);

// Stores an image as its record says: id.ext in a plain folder, id.bin sealed for the
// owner in a protected one. Fails with "You don't have access to that part of the
// library.", "You can only view this data." or the writing sentences.
std::expected<void, std::string> write_media_file(Platform& platform, const MediaContext& context,
                                                  const Json& record, const MediaOwner& owner,
                                                  std::string_view bytes);

// For a record that has left its index: deletes its thumbnails, copies its file into
// "backups/media" once (an existing copy is kept) and deletes the file. When the folder
// or the copy cannot be made the file stays. Failures are silent.
void remove_media_file(const MediaContext& context, const Json& record);

// Deletes "media/thumbs/<id>.bin" and "<id>.thumb"; failures are silent.
void delete_thumbnails(const std::filesystem::path& data_folder, std::string_view id);

// The usable records of the shared index, then those of the session's own private index.
// Fails as load_media_index.
std::expected<std::vector<OwnedRecord>, std::string> list_media_records(
    const MediaContext& context);

// The first listed record with the id. Fails with "Unknown image." (not a MediaId, or not
// among the person's images) or as load_media_index.
std::expected<OwnedRecord, std::string> find_media(const MediaContext& context,
                                                   std::string_view id);

}  // namespace lw
