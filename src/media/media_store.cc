/*
 * Loads, saves and searches the library's indexes and reads, writes and removes its images, plain
 * or sealed as the context says. Index reads go through load_index, which answers from the cache
 * while the files behind an entry are unchanged and otherwise reads and parses afresh. Saving does
 * not touch the cache; the changed identity of the written file stops the old entry from
 * answering. Indexes and image files are written by separate calls, so a caller that adds or
 * removes an image must also save the index.
 */
#include "media/media_store.h"

#include <cerrno>

#include "main/file_errors.h"
#include "main/helpers.h"
#include "main/json_reader.h"
#include "main/atomic_write.h"
#include "main/beneath.h"
#include "main/new_file.h"
#include "media/media_index_cache.h"
#include "media/media_paths.h"
#include "media/media_sealing.h"
#include "vault/protected_file.h"
#include "vault/signed_in_session.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// An index this large would hold hundreds of thousands of images; anything past it is not
// one of ours and is not read whole into memory.
constexpr std::size_t kMostIndexBytes = 64u << 20;

std::unexpected<std::string> fail(std::string_view sentence) {
  return std::unexpected(std::string(sentence));
}

// One shared object stands for an empty library, so a successful load gives a pointer that can be
// followed without a null test.
const SharedIndex& empty_index() {
  static const SharedIndex empty = make_loaded_index(Json::object());
  return empty;
}

std::string missing_image(const Json& record) {
  return "The image " + get_text_field(record, "name") + " is missing from the media folder.";
}

// ENOTDIR counts as missing too: with a file standing where a folder goes, nothing can lie below
// it.
bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }

// The plain shared index; a missing file is an empty library. One that is there but
// cannot be read is a failure, not an empty library: the next save would replace it.
std::expected<SharedIndex, std::string> load_plain_index(const fs::path& data_folder) {
  const fs::path path = media_index_path(data_folder, false, std::nullopt);
  const auto identity = identify_file_beneath(data_folder, path);
  if (!identity && is_missing(identity.error())) return empty_index();
  if (!identity) return std::unexpected(could_not_read(path, identity.error()));
  const std::string key = "plain\n" + path.string();
  if (SharedIndex kept = find_cached_index(key, {*identity, std::nullopt})) return kept;

  const auto read = read_identified_file_beneath(data_folder, path, kMostIndexBytes);
  // The file can vanish between the identity check and this read, so a missing file is tested for
  // a second time.
  if (!read && is_missing(read.error())) return empty_index();
  if (!read) return std::unexpected(could_not_read(path, read.error()));
  auto value = read_json(read->bytes);
  if (!value) return fail(kMediaDamaged);
  SharedIndex loaded = make_loaded_index(std::move(*value));
  // Kept under the identity that came with the bytes, not the one taken earlier: if the file was
  // replaced in between, the entry must describe what was parsed.
  keep_cached_index(key, {read->identity, std::nullopt}, loaded);
  return loaded;
}

std::expected<SharedIndex, std::string> load_protected_index(const MediaContext& context,
                                                             const MediaOwner& owner) {
  const fs::path& folder = context.data_folder;
  const SignedInSession& session = *context.session;
  const fs::path path = media_index_path(folder, true, owner);
  const auto identity = identify_file_beneath(folder, path);
  if (!identity && is_missing(identity.error())) return empty_index();
  if (!identity) return std::unexpected(could_not_read(path, identity.error()));

  // What a fresh read depends on: the index, "vault.json" (trust and signing keys) and
  // the session that opens it.
  const fs::path vault = folder / "vault.json";
  const auto vault_before = identify_file_beneath(folder, vault);
  // With the session's id and trusted key in the name, an index decrypted for one session is not
  // found by another, even for the same path.
  const std::string key = "protected\n" + path.string() + "\n" + session.id + "\n" +
                          encode_hex(session.keys.trusted_admin_key);
  // When "vault.json" cannot be identified the cache is passed over, and the fresh read below
  // decides the outcome.
  if (vault_before) {
    if (SharedIndex kept = find_cached_index(key, {*identity, *vault_before})) return kept;
  }

  const auto read = read_identified_file_beneath(folder, path, kMostIndexBytes);
  if (!read && is_missing(read.error())) return empty_index();
  if (!read) return std::unexpected(could_not_read(path, read.error()));
  // An index has no media id, so its owner key serves as its id. save_media_index seals it the
  // same way; if the two differed, a saved index would not open again.
  auto content = open_media_content(context, read->bytes, "media-index", media_owner_key(owner),
                                    kMediaLibraryFileName);
  if (!content) return std::unexpected(content.error());
  auto value = read_json(content->view());
  if (!value) return fail(kMediaDamaged);
  SharedIndex loaded = make_loaded_index(std::move(*value));

  const auto vault_after = identify_file_beneath(folder, vault);
  // Kept only when "vault.json" was the same before and after the read. Had it changed midway, the
  // signing keys used could be from either version, and the entry would be tied to the wrong one.
  // The loaded index is still returned.
  if (vault_before && vault_after && *vault_before == *vault_after) {
    keep_cached_index(key, {read->identity, *vault_after}, loaded);
  }
  return loaded;
}

std::expected<SharedIndex, std::string> load_index(const MediaContext& context,
                                                   const MediaOwner& owner) {
  if (context.is_protected()) return load_protected_index(context, owner);
  if (owner) return empty_index();  // a plain folder has only the shared library
  return load_plain_index(context.data_folder);
}

// Keeps the index file as it was before the first save of the day; best effort.
void keep_first_state_of_day(const MediaContext& context, const fs::path& index,
                             std::string_view day) {
  // A day that sanitizes to nothing means no copy is made, but the save itself goes on.
  const std::string kept_day = sanitize_day(day);
  if (kept_day.empty()) return;
  const fs::path& folder = context.data_folder;
  if (!name_taken_beneath(folder, index)) return;
  // A protected folder can have several indexes, so each keeps its own file name inside the day's
  // folder. A plain folder has one, so the day goes into the file name. A copy already there is
  // left alone, which is what keeps the day's first state.
  const fs::path copy = context.is_protected()
                            ? folder / "backups" / kept_day / index.filename()
                            : folder / "backups" / "media" / ("library-" + kept_day + ".json");
  (void)copy_file_once_beneath(folder, index, copy, kMostIndexBytes);
}

void add_usable(const SharedIndex& index, const MediaOwner& owner,
                std::vector<OwnedRecord>& listed) {
  for (const Json& record : index->records) {
    // Unusable records are skipped here but stay in the index, so a caller that saves what
    // load_media_index gave it writes them back.
    if (is_usable_media_record(record)) listed.push_back({owner, record});
  }
}

}  // namespace

std::expected<std::vector<Json>, std::string> load_media_index(const MediaContext& context,
                                                               const MediaOwner& owner) {
  auto index = load_index(context, owner);
  if (!index) return std::unexpected(index.error());
  // Copies the records, because the loaded index is const and may be shared through the cache;
  // callers are free to change theirs.
  return (*index)->records;
}

std::expected<void, std::string> save_media_index(Platform& platform, const MediaContext& context,
                                                  const MediaOwner& owner,
                                                  const std::vector<Json>& records,
                                                  std::string_view day) {
  const Json index{{"images", records}, {"version", 1}};
  // With `replace`, text that is not valid UTF-8 is written with replacement characters instead of
  // making dump throw.
  const std::string text = index.dump(-1, ' ', false, Json::error_handler_t::replace);
  const fs::path& folder = context.data_folder;
  if (!context.is_protected()) {
    if (owner) return fail(kPrivateNeedsProtection);
    const fs::path path = media_index_path(folder, false, std::nullopt);
    keep_first_state_of_day(context, path, day);
    return atomic_write_beneath(folder, path, text);
  }
  const std::string owner_key = media_owner_key(owner);
  // seal_media_content checks this again, but testing here first means a refused save leaves no
  // backup copy behind.
  if (auto allowed = check_media_write_keys(*context.session, owner_key); !allowed) {
    return std::unexpected(allowed.error());
  }
  const fs::path path = media_index_path(folder, true, owner);
  keep_first_state_of_day(context, path, day);
  auto sealed = seal_media_content(platform, *context.session, "media-index", owner_key,
                                   owner_key, text);
  if (!sealed) return std::unexpected(sealed.error());
  return atomic_write_beneath(folder, path, *sealed);
}

std::expected<std::string, std::string> read_media_image(const MediaContext& context,
                                                         const Json& record) {
  const auto path = media_file_path(context.data_folder, context.is_protected(), record);
  if (!path) return std::unexpected(missing_image(record));
  // A sealed image is larger than its plain bytes, so the cap on the file grows to match.
  const std::size_t limit =
      context.is_protected() ? sealed_size_limit(kMostImageBytes) : kMostImageBytes;
  auto read = read_file_beneath(context.data_folder, *path, limit);
  // Whatever the reason for a failed read, a file over the cap included, the sentence is that the
  // image is missing.
  if (!read) return std::unexpected(missing_image(record));
  if (!context.is_protected()) return std::move(*read);
  auto image = open_media_content(context, *read, "media", get_text_field(record, "id"),
                                  kImageFileName);
  if (!image) return std::unexpected(image.error());
  return std::string(image->view());
}

std::expected<void, std::string> write_media_file(Platform& platform, const MediaContext& context,
                                                  const Json& record, const MediaOwner& owner,
                                                  std::string_view bytes) {
  const auto path = media_file_path(context.data_folder, context.is_protected(), record);
  // The record gives the file its name, so one without a usable id and extension is refused before
  // anything is sealed or written.
  if (!path) return fail(kUnknownImage);
  if (!context.is_protected()) return atomic_write_beneath(context.data_folder, *path, bytes);
  auto sealed = seal_media_content(platform, *context.session, "media",
                                   get_text_field(record, "id"), media_owner_key(owner), bytes);
  if (!sealed) return std::unexpected(sealed.error());
  return atomic_write_beneath(context.data_folder, *path, *sealed);
}

void remove_media_file(const MediaContext& context, const Json& record) {
  const fs::path& folder = context.data_folder;
  // Done before the path check, so a record with a good id but an unknown extension still loses
  // its thumbnails.
  delete_thumbnails(folder, get_text_field(record, "id"));
  const auto path = media_file_path(folder, context.is_protected(), record);
  if (!path) return;
  // The id names the content, so one copy of a file is all a backup ever needs.
  const fs::path copy = folder / "backups" / "media" / path->filename();
  const std::size_t limit =
      context.is_protected() ? sealed_size_limit(kMostImageBytes) : kMostImageBytes;
  // The image is removed only once a copy exists in the backups; if copying fails it stays where
  // it is. The bytes are copied as stored, so a sealed image stays sealed.
  if (!copy_file_once_beneath(folder, *path, copy, limit)) return;
  (void)remove_file_beneath(folder, *path);
}

void delete_thumbnails(const fs::path& data_folder, std::string_view id) {
  // Both forms are tried whatever the folder's present state, so a plain thumbnail does not
  // outlive its image in a protected folder.
  for (const bool protected_folder : {true, false}) {
    if (const auto path = thumbnail_path(data_folder, protected_folder, id)) {
      (void)remove_file_beneath(data_folder, *path);
    }
  }
}

std::expected<std::vector<OwnedRecord>, std::string> list_media_records(
    const MediaContext& context) {
  auto shared = load_index(context, std::nullopt);
  if (!shared) return std::unexpected(shared.error());
  std::vector<OwnedRecord> listed;
  listed.reserve((*shared)->records.size());
  add_usable(*shared, std::nullopt, listed);
  // Shared records come first, then the person's own. If either index fails to load, the whole
  // list fails rather than coming back short.
  if (const MediaOwner own = own_media_owner(context.session)) {
    auto mine = load_index(context, own);
    if (!mine) return std::unexpected(mine.error());
    add_usable(*mine, own, listed);
  }
  return listed;
}

std::expected<OwnedRecord, std::string> find_media(const MediaContext& context,
                                                   std::string_view id) {
  if (!is_media_id(id)) return fail(kUnknownImage);
  // Both indexes are read, as for the list, so a damaged one fails the same way.
  auto shared = load_index(context, std::nullopt);
  if (!shared) return std::unexpected(shared.error());
  const MediaOwner own = own_media_owner(context.session);
  SharedIndex mine;
  if (own) {
    auto loaded = load_index(context, own);
    if (!loaded) return std::unexpected(loaded.error());
    mine = std::move(*loaded);
  }
  const std::string key(id);
  // The shared library wins when both hold the id. Among duplicates in one index the first usable
  // record is taken: with the id at positions 0 and 3, `first_usable` holds 0.
  if (const auto found = (*shared)->first_usable.find(key); found != (*shared)->first_usable.end()) {
    return OwnedRecord{std::nullopt, (*shared)->records[found->second]};
  }
  // Null when the session has no private library.
  if (mine) {
    if (const auto found = mine->first_usable.find(key); found != mine->first_usable.end()) {
      return OwnedRecord{own, mine->records[found->second]};
    }
  }
  return fail(kUnknownImage);
}

}  // namespace lw
