/*
 * Carries out the media library's commands. Each command enters `with_media_context`, which takes
 * the session lock in a protected folder and hands the body a context; in a plain folder the
 * context has a null session. Adding, updating and deleting go through `change_media` and take the
 * media lock inside their bodies, so the order is session lock first, media lock second. They
 * change an index by loading it, editing it in memory and saving it whole. What was done travels
 * out in a `MediaAction`, logged once both locks are released.
 */
#include "media/media_commands.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "main/headers.h"
#include "main/helpers.h"
#include "main/json_reader.h"
#include "media/clean_text.h"
#include "media/image_type.h"
#include "main/atomic_write.h"
#include "main/beneath.h"
#include "media/media_paths.h"
#include "media/media_sealing.h"
#include "media/media_store.h"
#include "vault/activity_log.h"
#include "vault/protected_file.h"
#include "vault/protection.h"
#include "vault/session_binding.h"
#include "vault/signed_in_session.h"
#include "vault/vault_document.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// The cap for one side of an image, width or height, as the page states it; `read_pixels` cuts
// larger values down to it.
constexpr std::int64_t kMostPixels = 100'000;

std::unexpected<std::string> fail(std::string_view sentence) {
  return std::unexpected(std::string(sentence));
}

// The activity entry of a finished change, written once every lock is released.
struct MediaAction {
  std::string action;
  Json answered;  // the record as answered, with "private"
};

// Runs `body` with the context of the folder: in a protected one under the session lock
// with the signed-in session bound to this folder and its vault, refused with "locked:
// sign in first." when nobody is, or when the session belongs to another folder or to a
// vault since replaced (its keys would sign files nobody can trust afterwards).
template <typename Body>
CommandResult with_media_context(const fs::path& data_folder, Body&& body) {
  // No session lock is taken here. The null session is what `check_media_right`, `added_by` and
  // `session_person` read as "plain folder".
  if (!is_protected(data_folder)) return body(MediaContext{data_folder, nullptr});
  SessionLock lock = lock_session();
  auto session = require_bound_session(lock, data_folder);
  if (!session) return std::unexpected(session.error());
  // `lock` lives until this call has returned, so the session pointer in the context is good for
  // the whole body. A body must not keep it for later.
  return body(MediaContext{data_folder, *session});
}

// The entry for a change: the image's name as target, but never a private image's name.
void log_media_action(Platform& platform, const fs::path& data_folder,
                      const MediaAction& change) {
  const bool is_private = change.answered.value("private", false);
  const std::string target = is_private ? "" : get_text_field(change.answered, "name");
  // The id is recorded for a private image too; only the name is held back.
  const Json detail{{"id", get_text_field(change.answered, "id")}, {"private", is_private}};
  append_activity_if_signed_in(platform, data_folder, change.action, target, detail);
}

// Runs a changing command's body and then writes its entry, after the locks are gone.
template <typename Body>
CommandResult change_media(Platform& platform, const fs::path& data_folder, Body&& body) {
  // Declared outside the body so that it outlives the locks taken in there. The body fills it only
  // when something really changed.
  std::optional<MediaAction> change;
  CommandResult result = with_media_context(data_folder, [&](const MediaContext& context) {
    CommandResult answer = body(context, change);
    if (!context.is_protected()) change.reset();  // a plain folder keeps no log
    return answer;
  });
  // Both locks are gone here: the media lock ended with the body, the session lock with
  // `with_media_context`. A failed command writes no entry, and neither does an add that found the
  // picture already there, because it leaves `change` empty.
  if (result && change) log_media_action(platform, data_folder, *change);
  return result;
}

// An empty owner means the shared library. The flag is worked out from the owner for each answer
// and is not part of the record that the index stores, so call this on a record that is leaving,
// not on one about to be saved.
Json answer_record(Json record, const MediaOwner& owner) {
  record["private"] = owner.has_value();
  return record;
}

// Turns whatever the page sent into 0 to 100000 and never fails: 250000 gives 100000, -5 gives 0,
// 640.0 gives 640, while 640.5, a text or null give 0.
std::int64_t read_pixels(const Json& value) {
  // Tested first because the library also counts an unsigned number as an integer. The minimum is
  // taken while the value is still unsigned; a number above the signed 64-bit range would
  // otherwise turn negative in the cast.
  if (value.is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), kMostPixels));
  }
  if (value.is_number_integer()) {
    const std::int64_t n = value.get<std::int64_t>();
    return n < 0 ? 0 : std::min(n, kMostPixels);
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Fractions, negatives, infinities and NaN fall through to 0. The cap is compared before the
    // cast, since casting a double that does not fit the integer type is undefined: 1e300 gives
    // 100000 without being cast.
    if (std::isfinite(d) && d >= 0 && d == std::floor(d)) {
      return d >= static_cast<double>(kMostPixels) ? kMostPixels : static_cast<std::int64_t>(d);
    }
  }
  return 0;
}

// The first usable record of the index with the id.
const Json* find_usable(const std::vector<Json>& records, std::string_view id) {
  for (const Json& record : records) {
    if (is_usable_media_record(record) && get_text_field(record, "id") == id) return &record;
  }
  return nullptr;
}

// The private-library owner a change may move an image to, or why not.
std::expected<MediaOwner, std::string> private_owner(const SignedInSession* session) {
  MediaOwner own = own_media_owner(session);
  if (!own) return fail(kPrivateNeedsProtection);
  return own;
}

// The empty text for a null session matches the empty id that `added_by` writes in a plain folder.
std::string session_person(const SignedInSession* session) {
  return session == nullptr ? std::string() : session->id;
}

// The `by` of a new record: who is signed in, or two empty texts in a plain folder.
Json added_by(const SignedInSession* session) {
  if (session == nullptr) return Json{{"id", ""}, {"name", ""}};
  return build_user_brief(*session);
}

// Checks the bytes, settles the owner, checks the right, and only then touches the disk. The owner
// has to be known early because the right, the id and the index all depend on it.
CommandResult add_to_library(Platform& platform, const MediaContext& context,
                             std::string_view bytes, const MediaAddInfo& info,
                             std::string_view day, std::optional<MediaAction>& change) {
  // Held to the end of the function, across load, edit and save. Two adds running at once could
  // otherwise load the same index, and the later save would drop the record of the earlier one.
  const auto held = media_lock();
  if (bytes.size() > kMostImageBytes) return fail("The image is larger than 10 MB.");
  if (bytes.empty()) return fail("The file is empty.");
  const auto type = sniff_image_type(bytes);
  if (!type) {
    return fail("That file is not an image the app can use. Use PNG, JPG, SVG, WebP or GIF.");
  }
  if (type->ext == "svg") {
    if (const auto refused = svg_refusal(bytes)) return fail(*refused);
  }
  MediaOwner owner;
  if (info.make_private) {
    auto own = private_owner(context.session);
    if (!own) return std::unexpected(own.error());
    owner = *own;
  }
  if (auto allowed = check_media_right(context.session, owner); !allowed) {
    return std::unexpected(allowed.error());
  }
  // The id comes from the bytes and the owner, so the same picture added twice to one library gets
  // the same id, which is how the duplicate is found below.
  const std::string id = make_media_id(bytes, owner);
  auto records = load_media_index(context, owner);
  if (!records) return std::unexpected(records.error());
  // The stored record wins: the name, tags and size sent with this add are ignored, nothing is
  // written, and `change` stays empty.
  if (const Json* existing = find_usable(*records, id)) {
    Json answer = answer_record(*existing, owner);
    answer["existed"] = true;
    return Reply::of_json(std::move(answer));
  }

  std::string name = clean_text(info.name, kMostNameCharacters);
  // An add without a usable name still succeeds: an id starting "3fa9c27b" gives "Image 3fa9c2". A
  // rename in `update_in_library` is refused instead.
  if (name.empty()) name = "Image " + id.substr(0, 6);
  Json record{{"added", get_unix_time()},
              {"by", added_by(context.session)},
              {"ext", type->ext},
              {"h", info.h},
              {"id", id},
              {"name", std::move(name)},
              {"size", bytes.size()},
              {"tags", clean_tags(info.tags)},
              {"type", type->mime},
              {"w", info.w}};
  // Without a source the record has no "from" member at all, rather than an empty one.
  if (info.from) record["from"] = *info.from;
  // The file goes first, the index second. If the index cannot be saved, a file is left that no
  // record names; the other order could leave a record whose image is missing.
  if (auto written = write_media_file(platform, context, record, owner, bytes); !written) {
    return std::unexpected(written.error());
  }
  records->push_back(record);
  if (auto saved = save_media_index(platform, context, owner, *records, day); !saved) {
    return std::unexpected(saved.error());
  }
  Json answer = answer_record(std::move(record), owner);
  // The entry takes the answer, not the bare record, because `log_media_action` reads "private"
  // from it to decide whether the name may be logged. It is a copy, as the answer itself is moved
  // into the reply.
  change = MediaAction{"media.add", answer};
  return Reply::of_json(std::move(answer));
}

// Moves a changed record to `new_owner`'s index under the id of its bytes there, and takes
// the old one out. Gives the record as it now stands.
std::expected<Json, std::string> move_record(Platform& platform, const MediaContext& context,
                                             const OwnedRecord& found, Json changed,
                                             const MediaOwner& new_owner,
                                             std::vector<Json> current, std::string_view day) {
  // Read through the old record, because the file still lies under the old id and owner. From here
  // the order is new file, new index, old index, old file, so a failure on the way leaves the
  // image in its old library, and perhaps in both, but not in neither.
  auto bytes = read_media_image(context, found.record);
  if (!bytes) return std::unexpected(bytes.error());
  // The id depends on the owner, so the same bytes get another one in the target library. It must
  // be set before the file is written and the index searched.
  changed["id"] = make_media_id(*bytes, new_owner);
  auto target = load_media_index(context, new_owner);
  if (!target) return std::unexpected(target.error());
  Json moved;
  // The target library already holds this picture: its record stays as it is, the edits in
  // `changed` are dropped, and the old entry is still taken out below.
  if (const Json* existing = find_usable(*target, get_text_field(changed, "id"))) {
    moved = *existing;
  } else {
    if (auto written = write_media_file(platform, context, changed, new_owner, *bytes); !written) {
      return std::unexpected(written.error());
    }
    target->push_back(changed);
    if (auto saved = save_media_index(platform, context, new_owner, *target, day); !saved) {
      return std::unexpected(saved.error());
    }
    moved = std::move(changed);
  }
  const std::string old_id = get_text_field(found.record, "id");
  // Matches the old id, not the new one in `changed`, and removes every entry that carries it.
  // `current` is the old owner's index as the caller loaded it under the media lock, which must
  // still be held.
  std::erase_if(current, [&](const Json& r) { return get_text_field(r, "id") == old_id; });
  if (auto saved = save_media_index(platform, context, found.owner, current, day); !saved) {
    return std::unexpected(saved.error());
  }
  // Last, when no saved index names the file any more. Its outcome does not alter the answer.
  remove_media_file(context, found.record);
  return moved;
}

// The image `id`, once the session may change it.
std::expected<OwnedRecord, std::string> find_media_to_change(const MediaContext& context,
                                                             std::string_view id) {
  // The lookup comes before the right, because the right depends on whose image it is: a shared
  // one needs more than one's own.
  auto found = find_media(context, id);
  if (!found) return std::unexpected(found.error());
  if (auto allowed = check_media_right(context.session, found->owner); !allowed) {
    return std::unexpected(allowed.error());
  }
  return found;
}

// Collects all edits in a copy and decides on a move before anything is saved, so a refused name
// or a missing right leaves the library untouched. Without a move the record is replaced in its
// index; with one, `move_record` does the writing.
CommandResult update_in_library(Platform& platform, const MediaContext& context,
                                std::string_view id, const Json& patch, std::string_view day,
                                std::optional<MediaAction>& change) {
  const auto held = media_lock();
  auto found = find_media_to_change(context, id);
  if (!found) return std::unexpected(found.error());
  // Stands for a member that is absent, and for every member when the patch is no object. Being
  // null, it fails the type tests below, so that field stays as it was. `member` returns a
  // reference to it, so it has to live as long as those references.
  const Json no_value;
  const auto member = [&](const char* key) -> const Json& {
    if (!patch.is_object()) return no_value;
    const auto it = patch.find(key);
    return it == patch.end() ? no_value : *it;
  };

  // Edited as a copy: `found->record` must keep the old id and values, which `move_record` needs
  // to read and remove the old file.
  Json changed = found->record;
  if (const Json& name = member("name"); name.is_string()) {
    std::string cleaned = clean_text(name.get_ref<const std::string&>(), kMostNameCharacters);
    if (cleaned.empty()) return fail("Give the image a name.");
    changed["name"] = std::move(cleaned);
  }
  if (const Json& tags = member("tags"); tags.is_array()) changed["tags"] = clean_tags(tags);

  const Json& privacy = member("private");
  std::optional<MediaOwner> new_owner;
  // Moves only when the wish differs from where the image is. Asking for private on an image that
  // is private already leaves `new_owner` empty, and the record is edited in place.
  if (privacy.is_boolean() && privacy.get<bool>() && !found->owner) {
    auto own = private_owner(context.session);
    if (!own) return std::unexpected(own.error());
    // The id of whoever added the image is compared with the session's id, not the name.
    if (get_text_field(found->record.value("by", Json()), "id") != session_person(context.session)) {
      return fail("Only the person who added an image can make it private.");
    }
    new_owner = *own;
  } else if (privacy.is_boolean() && !privacy.get<bool>() && found->owner) {
    // `find_media_to_change` checked the right for a private image only. The image is now to enter
    // the shared library, so the right for an empty owner is needed as well.
    if (auto allowed = check_media_right(context.session, std::nullopt); !allowed) {
      return std::unexpected(allowed.error());
    }
    // Set, but holding an empty owner: move to the shared library. A `new_owner` that is not set
    // means no move, so test the outer value before looking at the inner one.
    new_owner = MediaOwner();
  }

  auto records = load_media_index(context, found->owner);
  if (!records) return std::unexpected(records.error());
  Json answer;
  if (!new_owner) {
    for (Json& record : *records) {
      if (get_text_field(record, "id") == id) record = changed;
    }
    if (auto saved = save_media_index(platform, context, found->owner, *records, day); !saved) {
      return std::unexpected(saved.error());
    }
    answer = answer_record(std::move(changed), found->owner);
  } else {
    auto moved = move_record(platform, context, *found, std::move(changed), *new_owner,
                             std::move(*records), day);
    if (!moved) return std::unexpected(moved.error());
    answer = answer_record(std::move(*moved), *new_owner);
  }
  // Named after the patch: with a boolean "private" the entry is "media.private" or "media.share",
  // even when the name or tags changed in the same call. Otherwise it is "media.edit".
  const char* action = !privacy.is_boolean() ? "media.edit"
                       : privacy.get<bool>() ? "media.private"
                                             : "media.share";
  change = MediaAction{action, answer};
  return Reply::of_json(std::move(answer));
}

// Saves the index without the record before removing the file. If the save fails, the file is
// still there and the image stays whole.
CommandResult delete_from_library(Platform& platform, const MediaContext& context,
                                  std::string_view id, std::string_view day,
                                  std::optional<MediaAction>& change) {
  const auto held = media_lock();
  auto found = find_media_to_change(context, id);
  if (!found) return std::unexpected(found.error());
  auto records = load_media_index(context, found->owner);
  if (!records) return std::unexpected(records.error());
  std::erase_if(*records, [&](const Json& r) { return get_text_field(r, "id") == id; });
  if (auto saved = save_media_index(platform, context, found->owner, *records, day); !saved) {
    return std::unexpected(saved.error());
  }
  remove_media_file(context, found->record);
  Json answer = answer_record(std::move(found->record), found->owner);
  change = MediaAction{"media.delete", answer};
  return Reply::of_json(std::move(answer));
}

// The thumbnail's bytes as stored for the image, or no bytes when anything is wrong with
// it; only the vault's own failure is an answer of its own.
CommandResult stored_thumbnail(const MediaContext& context, std::string_view id) {
  auto found = find_media(context, id);
  if (!found) return std::unexpected(found.error());
  const fs::path& folder = context.data_folder;
  const auto path = thumbnail_path(folder, context.is_protected(), id);
  // The limit applies to the file as it lies on disk, so a protected folder gets the limit for the
  // sealed form of a thumbnail of the greatest size.
  const std::size_t limit = context.is_protected() ? sealed_size_limit(kMostThumbnailBytes)
                                                   : kMostThumbnailBytes;
  auto read = read_file_beneath(folder, *path, limit);
  if (!read) return Reply::of_bytes("");
  if (!context.is_protected()) {
    // A plain file has no signature to check, so it must at least begin as a known image type
    // does.
    if (!sniff_image_type(*read)) return Reply::of_bytes("");
    return Reply::of_bytes(std::move(*read));
  }
  // The vault supplies the signing keys that the envelope is checked against.
  const auto vault = read_trusted_vault(folder, context.session->keys);
  if (!vault) return std::unexpected(vault.error());
  const auto file = parse_protected_file(*read, kThumbnailFileName);
  if (!file) return Reply::of_bytes("");
  const auto signing_keys = collect_signing_keys(*vault);
  if (!signing_keys) return Reply::of_bytes("");
  // The kind and id must be those `store_thumbnail` seals with, or stored thumbnails no longer
  // open and come back as no bytes.
  const auto opened =
      open_envelope(*file, "media-thumb", id, context.session->keys, *signing_keys,
                    kThumbnailFileName);
  if (!opened) return Reply::of_bytes("");
  return Reply::of_bytes(std::string(opened->view()));
}

// Changes no index, so it takes no media lock and leaves no activity entry.
CommandResult store_thumbnail(Platform& platform, const MediaContext& context,
                              std::string_view bytes, std::string_view id) {
  if (bytes.empty() || bytes.size() > kMostThumbnailBytes) {
    return fail("A thumbnail must be a small picture.");
  }
  const auto type = sniff_image_type(bytes);
  // Narrower than for images: SVG and GIF may be added to the library but are refused as
  // thumbnails.
  if (!type || !(type->ext == "png" || type->ext == "jpg" || type->ext == "webp")) {
    return fail("A thumbnail must be PNG, JPG or WebP.");
  }
  // Besides proving that the image exists, this gives its owner, whose key the thumbnail is sealed
  // under in a protected folder.
  auto found = find_media(context, id);
  if (!found) return std::unexpected(found.error());
  const fs::path& folder = context.data_folder;
  const fs::path path = *thumbnail_path(folder, context.is_protected(), id);
  std::expected<void, std::string> written;
  if (context.is_protected()) {
    auto sealed = seal_media_content(platform, *context.session, "media-thumb", id,
                                     media_owner_key(found->owner), bytes);
    if (!sealed) return std::unexpected(sealed.error());
    written = atomic_write_beneath(folder, path, *sealed);
  } else {
    written = atomic_write_beneath(folder, path, bytes);
  }
  if (!written) return std::unexpected(written.error());
  return Reply::null();
}

}  // namespace

// One mutex for the whole process, created on the first call. It is not recursive: a thread that
// still holds the answer and calls again blocks itself. Helpers such as `move_record` therefore
// rely on their caller's lock and do not take it.
std::unique_lock<std::mutex> media_lock() {
  static std::mutex mutex;
  return std::unique_lock<std::mutex>(mutex);
}

// The tests go from wide to narrow: no session allows everything, a viewer is refused for any
// owner, and manageMedia counts only when the owner is empty. Somebody who can write but lacks
// manageMedia may thus still change a private image.
std::expected<void, std::string> check_media_right(const SignedInSession* session,
                                                   const MediaOwner& owner) {
  if (session == nullptr) return {};
  if (!can_write(*session)) return fail("You can view the media library, not change it.");
  if (!owner && !has_right(*session, "manageMedia")) {
    return fail("You don't have the right to add and change images in the media library.");
  }
  return {};
}

// Starts from the defaults and overwrites a field only when its value passes, so one bad member
// does not spoil the rest: {"w": "wide", "h": 480} gives w 0 and h 480.
MediaAddInfo read_media_add_info(std::string_view text) {
  MediaAddInfo info;
  const auto value = read_json(text);
  if (!value || !value->is_object()) return info;
  const Json& object = *value;
  if (const auto w = object.find("w"); w != object.end()) info.w = read_pixels(*w);
  if (const auto h = object.find("h"); h != object.end()) info.h = read_pixels(*h);
  info.name = get_text_field(object, "name");
  // The text "true" or the number 1 leaves the image shared.
  if (const auto p = object.find("private"); p != object.end() && p->is_boolean()) {
    info.make_private = p->get<bool>();
  }
  // Copied whatever its kind; `clean_tags` deals with it when the record is built.
  if (const auto tags = object.find("tags"); tags != object.end()) info.tags = *tags;
  if (const std::string from = get_text_field(object, "from"); is_media_id(from)) info.from = from;
  return info;
}

CommandResult media_list(const fs::path& data_folder) {
  return with_media_context(data_folder, [](const MediaContext& context) -> CommandResult {
    auto listed = list_media_records(context);
    if (!listed) return std::unexpected(listed.error());
    Json images = Json::array();
    images.get_ref<Json::array_t&>().reserve(listed->size());
    for (OwnedRecord& owned : *listed) {
      images.push_back(answer_record(std::move(owned.record), owned.owner));
    }
    // "canPrivate" asks the same question as `private_owner`, so it is true exactly when that
    // owner check in an add or a move would pass.
    return Reply::of_json(Json{{"canPrivate", own_media_owner(context.session).has_value()},
                               {"images", std::move(images)},
                               {"max", kMostImageBytes}});
  });
}

CommandResult media_read(const fs::path& data_folder, std::string_view id) {
  return with_media_context(data_folder, [&](const MediaContext& context) -> CommandResult {
    auto found = find_media(context, id);
    if (!found) return std::unexpected(found.error());
    auto bytes = read_media_image(context, found->record);
    if (!bytes) return std::unexpected(bytes.error());
    // One that came in another way (a workspace import, an older copy of the app) is kept
    // but never handed to the page to draw.
    const auto type = sniff_image_type(*bytes);
    if (type && type->ext == "svg") {
      if (const auto refused = svg_refusal(*bytes)) return fail(*refused);
    }
    return Reply::of_bytes(std::move(*bytes));
  });
}

CommandResult media_thumb(const fs::path& data_folder, std::string_view id) {
  return with_media_context(data_folder, [&](const MediaContext& context) {
    return stored_thumbnail(context, id);
  });
}

// Goes through `with_media_context` rather than `change_media`, since there is no entry to write.
// The body and header are read before any lock; a missing `x-id` becomes an empty id for
// `find_media` to answer.
CommandResult media_thumb_put(Platform& platform, const fs::path& data_folder,
                              const CommandCall& call) {
  const auto body = require_raw_body(call);
  if (!body) return std::unexpected(body.error());
  const std::string id = read_text_header(call, "x-id").value_or("");
  return with_media_context(data_folder, [&](const MediaContext& context) {
    return store_thumbnail(platform, context, *body, id);
  });
}

// The body is required, the headers are not: without `x-info` the defaults of `MediaAddInfo`
// apply. All three are read before a lock is taken.
CommandResult media_add(Platform& platform, const fs::path& data_folder,
                        const CommandCall& call) {
  const auto body = require_raw_body(call);
  if (!body) return std::unexpected(body.error());
  const MediaAddInfo info = read_media_add_info(read_text_header(call, "x-info").value_or(""));
  const std::string day = read_text_header(call, "x-day").value_or("");
  return change_media(platform, data_folder,
                      [&](const MediaContext& context, std::optional<MediaAction>& change) {
                        return add_to_library(platform, context, *body, info, day, change);
                      });
}

// The lambda holds references to the arguments, which is sound because `change_media` runs it
// before returning.
CommandResult media_update(Platform& platform, const fs::path& data_folder, std::string_view id,
                           const Json& patch, std::string_view day) {
  return change_media(platform, data_folder,
                      [&](const MediaContext& context, std::optional<MediaAction>& change) {
                        return update_in_library(platform, context, id, patch, day, change);
                      });
}

CommandResult media_delete(Platform& platform, const fs::path& data_folder, std::string_view id,
                           std::string_view day) {
  return change_media(platform, data_folder,
                      [&](const MediaContext& context, std::optional<MediaAction>& change) {
                        return delete_from_library(platform, context, id, day, change);
                      });
}

}  // namespace lw
