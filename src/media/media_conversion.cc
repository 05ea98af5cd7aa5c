/*
 * Turns a plain media library into a sealed shared one and opens sealed images again.
 * `protect_media_library` seals each image file, then an index of those it sealed, and returns the
 * records, their bytes and the plain files that now have a sealed counterpart or go with them. It
 * deletes nothing itself. `StoreMediaLibrary` passes its calls on to this conversion and to the
 * store's normal reading, while `open_private_image` checks and decrypts one sealed file from keys
 * alone, without a session.
 */
#include "media/media_conversion.h"

#include <algorithm>

#include "main/helpers.h"
#include "main/atomic_write.h"
#include "main/beneath.h"
#include "media/media_paths.h"
#include "media/media_sealing.h"
#include "media/media_store.h"
#include "vault/protected_file.h"
#include "vault/protection_setup.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// One sentence for both a file whose head names something else and one whose signature fits no
// key.
constexpr std::string_view kChangedOutside = "A private image was changed outside the app.";

std::unexpected<std::string> fail(std::string_view sentence) {
  return std::unexpected(std::string(sentence));
}

// Seals `content` under "shared" with the given keys and writes it as `path`.
std::expected<void, std::string> seal_shared(Platform& platform, const fs::path& data_folder,
                                             const fs::path& path, std::string_view kind,
                                             std::string_view id, const SecretKey& shared_key,
                                             const SigningKeyPair& signing_key,
                                             std::string_view content) {
  auto sealed =
      seal_protected_file(platform, kind, id, "shared", shared_key, signing_key, byte_span(content));
  if (!sealed) return std::unexpected(sealed.error());
  return atomic_write_beneath(data_folder, path, *sealed);
}

}  // namespace

// Stops at the first failure to seal or write. The plain files are still in place then, but sealed
// files already written stay on disk too.
std::expected<MediaConversion, std::string> protect_media_library(
    Platform& platform, const fs::path& data_folder, const SecretKey& shared_key,
    const SigningKeyPair& signing_key) {
  const MediaContext plain{data_folder, nullptr};
  auto records = load_media_index(plain, std::nullopt);
  if (!records) return std::unexpected(records.error());
  const fs::path plain_index = media_index_path(data_folder, false, std::nullopt);
  // Nothing to convert only if there are no records and no index file either. An index that exists
  // but lists nothing goes on, so it gets a sealed counterpart and is itself listed in
  // `plain_files`.
  if (records->empty() && !name_taken_beneath(data_folder, plain_index)) return MediaConversion{};

  MediaConversion conversion;
  std::vector<Json> kept;
  for (const Json& record : *records) {
    const auto plain_path = media_file_path(data_folder, false, record);
    if (!plain_path) continue;  // names no file of ours
    auto bytes = read_file_beneath(data_folder, *plain_path, kMostImageBytes);
    if (!bytes) continue;  // gone: it cannot be shown either way
    const std::string id = get_text_field(record, "id");
    // The image stays shared, so it keeps its id; only the path changes to the protected one.
    if (auto sealed = seal_shared(platform, data_folder, *media_file_path(data_folder, true, record),
                                  "media", id, shared_key, signing_key, *bytes);
        !sealed) {
      return std::unexpected(sealed.error());
    }
    // Reached only once the sealed copy is written, so a plain image is not listed before its
    // replacement exists.
    conversion.plain_files.push_back(*plain_path);
    kept.push_back(record);
    // The plain bytes stay in memory beside the record that `read_back` takes.
    conversion.images.push_back({record, std::move(*bytes)});
  }

  // Built from `kept`, so records skipped above are not carried over, and written after the
  // images, so it names only files that are already sealed.
  const Json index{{"images", kept}, {"version", 1}};
  // With `replace`, invalid UTF-8 in an old record becomes U+FFFD; the default handling would
  // throw.
  const std::string text = index.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (auto sealed = seal_shared(platform, data_folder, media_index_path(data_folder, true, std::nullopt),
                                "media-index", "shared", shared_key, signing_key, text);
      !sealed) {
    return std::unexpected(sealed.error());
  }
  conversion.plain_files.push_back(plain_index);
  // A plain thumbnail is a small copy of its picture: it goes with the plain library.
  for (fs::path& thumb : files_with_extension(media_folder(data_folder) / "thumbs", "thumb")) {
    conversion.plain_files.push_back(std::move(thumb));
  }
  return conversion;
}

// Checks in order: the file's form, what it claims to be, who signed it, and only then decrypts.
std::expected<SecretBytes, std::string> open_private_image(std::string_view bytes,
                                                           std::string_view kind,
                                                           std::string_view id,
                                                           std::string_view owner_key,
                                                           std::span<const PublicKey> signing_keys,
                                                           const SecretKey& data_key) {
  const auto file = parse_protected_file(bytes, kImageFileName);
  if (!file) return std::unexpected(file.error());
  // A file put in another image's place still has a good signature; this comparison is what
  // refuses it.
  if (file->kind != kind || file->id != id || file->key != owner_key) return fail(kChangedOutside);
  const std::string head = protected_file_head(file->kind, file->id, file->key);
  const std::string signed_text = head + "\n" + file->blob;
  // Any one of the keys is enough. With an empty list nothing matches and the file is refused.
  const bool signed_here =
      std::any_of(signing_keys.begin(), signing_keys.end(), [&](const PublicKey& key) {
        return verify_signature(key, byte_span(signed_text), file->signature);
      });
  if (!signed_here) return fail(kChangedOutside);
  // The head goes in as associated data, so decryption also fails if it is not the head the
  // content was sealed with.
  auto content = aead_decrypt(data_key, byte_span(file->blob), head);
  if (!content) return fail("A private image could not be opened.");
  return std::move(*content);
}

std::expected<MediaConversion, std::string> StoreMediaLibrary::protect(
    Platform& platform, const fs::path& data_folder, const SecretKey& shared_key,
    const SigningKeyPair& signing_key) {
  return protect_media_library(platform, data_folder, shared_key, signing_key);
}

// The session in the context makes this a protected read, through the same path as `media_read`.
// The pointer is only used during the call.
std::expected<std::string, std::string> StoreMediaLibrary::read_back(
    const fs::path& data_folder, const SignedInSession& session, const ConvertedImage& image) {
  return read_media_image(MediaContext{data_folder, &session}, image.record);
}

}  // namespace lw
