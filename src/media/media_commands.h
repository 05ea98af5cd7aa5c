// The seven media commands the page calls, the rights rule for changing the library, and
// the lock that keeps two changes of an index from interleaving.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/command.h"
#include "main/platform.h"
#include "media/media_id.h"

namespace lw {

using Json = nlohmann::json;
struct SignedInSession;

// The process-wide media lock, held for as long as the answer lives. Every change of an
// index takes it; where the session lock is needed too, that one is taken first.
std::unique_lock<std::mutex> media_lock();

// Whether the session may add or change an image of `owner`: always in a plain folder (no
// session); else "You can view the media library, not change it." for a viewer, and "You
// don't have the right to add and change images in the media library." for a shared image
// without manageMedia.
std::expected<void, std::string> check_media_right(const SignedInSession* session,
                                                   const MediaOwner& owner);

// What `media_add` takes from the page's `x-info` text; anything else in it, and any value
// of the wrong kind, is ignored.
struct MediaAddInfo {
  std::int64_t w = 0;                 // a whole number 0 to 100000
  std::int64_t h = 0;
  std::string name;                   // as sent, cleaned later
  bool make_private = false;          // only the boolean true
  Json tags = Json::array();          // as sent, cleaned later
  std::optional<std::string> from;    // only a MediaId
};

// The info of an `x-info` text; a text that is not a JSON object counts as an empty one.
MediaAddInfo read_media_add_info(std::string_view text);

// In the data folder `data_folder` (a protected one needs somebody signed in: "locked:
// sign in first." otherwise), each command as the page calls it. Changes write their
// activity entry ("media.add", "media.private", "media.share", "media.edit",
// "media.delete") after every lock is released, only when somebody is signed in, with an
// empty target for a private image.

// {"canPrivate", "images" (each record with "private"), "max": 10485760}.
CommandResult media_list(const std::filesystem::path& data_folder);
// The image's bytes, or "Unknown image." or a reading sentence.
CommandResult media_read(const std::filesystem::path& data_folder, std::string_view id);
// The stored thumbnail's bytes, or no bytes when it is missing, damaged or not ours.
CommandResult media_thumb(const std::filesystem::path& data_folder, std::string_view id);
// Stores the body as the thumbnail of the image named by the header `x-id`; null.
CommandResult media_thumb_put(Platform& platform, const std::filesystem::path& data_folder,
                              const CommandCall& call);
// Adds the body with the headers `x-info` and `x-day`; the record with "private" (and
// "existed": true when the picture was already there).
CommandResult media_add(Platform& platform, const std::filesystem::path& data_folder,
                        const CommandCall& call);
// Renames, re-tags or moves an image between the shared and the person's own library;
// the record with "private" (a new id after a move).
CommandResult media_update(Platform& platform, const std::filesystem::path& data_folder,
                           std::string_view id, const Json& patch, std::string_view day);
// Removes an image; the removed record with "private".
CommandResult media_delete(Platform& platform, const std::filesystem::path& data_folder,
                           std::string_view id, std::string_view day);

}  // namespace lw
