/*
 * Seals content into signed, encrypted JSON envelopes, opens them again, and keeps one such file
 * per workspace scope. Writing goes from JSON value to text, to a blob encrypted under the scope's
 * key, to a signature over head and blob, to an atomic replacement on disk; reading undoes these
 * steps and stops at the first that fails. The same head text enters both the encryption and the
 * signature, so both sides must build it identically. Keys are looked up by name in the caller's
 * SessionKeys and handed around as pointers into it, so that object must outlive them and stay
 * unchanged meanwhile.
 */
#include "vault/protected_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "main/atomic_write.h"
#include "main/beneath.h"
#include "main/file_errors.h"
#include "main/helpers.h"
#include "main/json_reader.h"
#include "vault/base64.h"

namespace lw {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kIssuerPrefix = "issuer:";
constexpr std::string_view kOwnPrefix = "own:";

std::string damaged(std::string_view display_name) {
  return std::string(display_name) + " is damaged.";
}

std::string not_trusted(std::string_view display_name) {
  return std::string(display_name) + " was changed outside the app, so it is not trusted.";
}

std::string no_access(std::string_view display_name) {
  std::string name(display_name);
  // Only ASCII capitals are lowered, whatever the locale: "The media library" ends up as "You
  // don't have access to the media library."
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return "You don't have access to " + name + ".";
}

// What the signature covers: the head, a newline, the blob's bytes.
std::string signed_text(std::string_view head, std::string_view blob) {
  std::string text;
  text.reserve(head.size() + 1 + blob.size());
  text += head;
  text += '\n';
  text += blob;
  return text;
}

// The map's transparent comparison lets a string_view be looked up without building a string. The
// pointer refers to the map's own entry and dangles once that entry is removed.
const SecretKey* find_key(const std::map<std::string, SecretKey, std::less<>>& keys,
                          std::string_view name) {
  const auto found = keys.find(name);
  return found == keys.end() ? nullptr : &found->second;
}

void collect_bin_files_into(const fs::path& folder, std::vector<fs::path>& found) {
  // Stepped with error codes: a range-for would throw on a folder that stops listing.
  std::error_code error;
  // A folder that cannot be opened sets `error`, so the loop below does not run; an error while
  // stepping ends this folder but keeps what was already found.
  fs::directory_iterator entry(folder, error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    std::error_code status_error;
    // Looks at the entry itself, not at a link's target, so a link leading back to a parent folder
    // cannot cause endless recursion.
    const fs::file_status status = entry->symlink_status(status_error);
    if (status_error) continue;
    if (fs::is_directory(status)) {
      collect_bin_files_into(entry->path(), found);
    } else if (fs::is_regular_file(status) && entry->path().extension() == ".bin") {
      // "a.bin" gets here; "a.BIN" does not, nor does a file named just ".bin", which has no
      // extension by the library's rules.
      found.push_back(entry->path());
    }
  }
}

}  // namespace

std::string protected_file_head(std::string_view kind, std::string_view id,
                                std::string_view key_name) {
  // For kind "data" and the scope "issuer:7" as both id and key name, this gives
  // "data:issuer:7:issuer:7".
  std::string head;
  head.reserve(kind.size() + id.size() + key_name.size() + 2);
  head += kind;
  head += ':';
  head += id;
  head += ':';
  head += key_name;
  return head;
}

std::string sign_envelope(std::string_view kind, std::string_view id, std::string_view key_name,
                          std::string_view blob, const SigningKeyPair& signing_key) {
  const std::string head = protected_file_head(kind, id, key_name);
  const Signature signature = sign_message(signing_key, byte_span(signed_text(head, blob)));
  const Json envelope{
      {"data", encode_base64(byte_span(blob))},
      {"id", id},
      {"key", key_name},
      {"kind", kind},
      {"sig", encode_base64(signature)},
      {"v", 1},
  };
  // With `replace`, text that is not valid UTF-8 is written with replacement characters; the
  // default handler would throw.
  return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Checks the envelope only against its own fields. Whether it is the file the caller wanted is
// decided by comparing kind and id, as open_envelope does. An empty key list verifies nothing.
bool verify_envelope(const ProtectedFile& file, std::span<const PublicKey> signing_keys) {
  const std::string text =
      signed_text(protected_file_head(file.kind, file.id, file.key), file.blob);
  return std::any_of(signing_keys.begin(), signing_keys.end(), [&](const PublicKey& key) {
    return verify_signature(key, byte_span(text), file.signature);
  });
}

std::expected<std::string, std::string> seal_protected_file(
    Platform& platform, std::string_view kind, std::string_view id, std::string_view key_name,
    const SecretKey& data_key, const SigningKeyPair& signing_key,
    std::span<const std::uint8_t> content) {
  const std::string head = protected_file_head(kind, id, key_name);
  auto blob = aead_encrypt(platform, data_key, head, content);
  if (!blob) return std::unexpected(blob.error());
  return sign_envelope(kind, id, key_name, *blob, signing_key);
}

// Only decodes: the signature is not checked here, so the fields prove nothing until
// verify_envelope or open_envelope has accepted them.
std::expected<ProtectedFile, std::string> parse_protected_file(std::string_view bytes,
                                                               std::string_view display_name) {
  const auto envelope = read_json(bytes);
  if (!envelope) return std::unexpected(damaged(display_name));
  ProtectedFile file;
  file.kind = get_text_field(*envelope, "kind");
  file.id = get_text_field(*envelope, "id");
  file.key = get_text_field(*envelope, "key");
  auto blob = decode_base64(get_text_field(*envelope, "data"));
  auto signature = decode_base64(get_text_field(*envelope, "sig"));
  if (!blob || !signature || signature->size() != kSignatureBytes) {
    return std::unexpected(damaged(display_name));
  }
  file.blob = std::move(*blob);
  file.signature = std::move(*signature);
  return file;
}

std::expected<SecretBytes, std::string> open_envelope(const ProtectedFile& file,
                                                      std::string_view expected_kind,
                                                      std::string_view expected_id,
                                                      const SessionKeys& keys,
                                                      std::span<const PublicKey> signing_keys,
                                                      std::string_view display_name) {
  // A correctly signed file copied over another one is caught here: an issuer's file put in place
  // of "shared.bin" still carries its issuer scope as id, not "shared".
  if (file.kind != expected_kind || file.id != expected_id) {
    return std::unexpected(not_trusted(display_name));
  }
  const std::string head = protected_file_head(file.kind, file.id, file.key);
  const std::string text = signed_text(head, file.blob);
  const bool signed_by_the_folder =
      std::any_of(signing_keys.begin(), signing_keys.end(), [&](const PublicKey& key) {
        return verify_signature(key, byte_span(text), file.signature);
      });
  // Comes before the key lookup, so an envelope whose key name was altered is reported as changed,
  // not as lacking access.
  if (!signed_by_the_folder) return std::unexpected(not_trusted(display_name));

  const DataKeys found = find_data_keys(keys, file.key);
  if (!found.current && !found.pending) return std::unexpected(no_access(display_name));
  // During an unfinished rotation a file may be under either key. Decryption is authenticated, so
  // the wrong key yields an error and the next one is tried.
  for (const SecretKey* key : {found.current, found.pending}) {
    if (!key) continue;
    auto content = aead_decrypt(*key, byte_span(file.blob), head);
    if (content) return std::move(*content);
  }
  return std::unexpected(not_trusted(display_name));
}

DataKeys find_data_keys(const SessionKeys& keys, std::string_view key_name) {
  DataKeys found;
  if (key_name == "shared") {
    found.current = &keys.shared_key;
  } else if (key_name.starts_with(kIssuerPrefix)) {
    found.current = find_key(keys.issuer_keys, key_name.substr(kIssuerPrefix.size()));
  } else if (key_name.starts_with(kOwnPrefix)) {
    // `own_key` holds the full name with its prefix, while `issuer_keys` is keyed by the bare id;
    // hence the prefix is cut off above but not here.
    if (keys.own_key && keys.own_key->first == key_name) found.current = &keys.own_key->second;
  } else {
    return found;  // no other scope has keys
  }
  // Pending keys are stored under the full key name, and one may be found even when there is no
  // current key.
  found.pending = find_key(keys.next_keys, key_name);
  return found;
}

// Preferring the pending key means that data saved in the middle of a rotation is already under
// the new key.
const SecretKey* pick_write_key(const SessionKeys& keys, std::string_view key_name) {
  const DataKeys found = find_data_keys(keys, key_name);
  return found.pending ? found.pending : found.current;
}

fs::path data_file_path(const fs::path& data_folder, std::string_view scope) {
  if (!scope.starts_with(kIssuerPrefix)) return data_folder / "data" / "shared.bin";
  // Hashing turns an id of any length or characters into a fixed, valid file name, so a slash in
  // an id cannot change the folder.
  const std::string digest = hash_sha256_hex(scope.substr(kIssuerPrefix.size()));
  return data_folder / "data" / ("issuer-" + digest.substr(0, 16) + ".bin");
}

std::string_view data_file_display_name(std::string_view scope) {
  return scope == "shared" ? kSharedDataFileName : kIssuerDataFileName;
}

std::expected<std::optional<Json>, std::string> read_data_file(
    const fs::path& data_folder, std::string_view scope, const SessionKeys& keys,
    std::span<const PublicKey> signing_keys) {
  const std::string_view display_name = data_file_display_name(scope);
  const fs::path path = data_file_path(data_folder, scope);
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;  // no data of that scope yet

  const auto bytes = read_file_beneath(data_folder, path);
  if (!bytes) return std::unexpected(could_not_read(path, bytes.error()));
  const auto file = parse_protected_file(*bytes, display_name);
  if (!file) return std::unexpected(file.error());
  // The scope is the expected id, matching write_data_file, which seals with the scope as both id
  // and key name.
  const auto content = open_envelope(*file, "data", scope, keys, signing_keys, display_name);
  if (!content) return std::unexpected(content.error());
  auto value = read_json(content->view());
  if (!value) return std::unexpected(damaged(display_name));
  // Wrapped explicitly, so a stored JSON null is still a present value, distinct from the nullopt
  // of an absent file.
  return std::optional<Json>(std::move(*value));
}

const SigningKeyPair* pick_signing_key(const SessionKeys& keys) {
  if (keys.signing_next_key) return &*keys.signing_next_key;
  if (keys.signing_key) return &*keys.signing_key;
  return nullptr;
}

std::expected<void, std::string> write_data_file(Platform& platform, const fs::path& data_folder,
                                                 std::string_view scope, const Json& value,
                                                 const SessionKeys& keys) {
  // Both keys are settled before anything is encrypted or written, so a refused save never touches
  // the disk.
  const SigningKeyPair* signing_key = pick_signing_key(keys);
  if (!signing_key) return std::unexpected(std::string("You can only view this data."));
  const SecretKey* data_key = pick_write_key(keys, scope);
  if (!data_key) return std::unexpected(std::string("You don't have access to that issuer."));

  const std::string content = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  auto sealed = seal_protected_file(platform, "data", scope, scope, *data_key, *signing_key,
                                    byte_span(content));
  if (!sealed) return std::unexpected(sealed.error());
  return atomic_write_beneath(data_folder, data_file_path(data_folder, scope), *sealed,
                              TempName::ReplaceExtension);
}

std::vector<fs::path> collect_bin_files(const fs::path& folder) {
  std::vector<fs::path> found;
  collect_bin_files_into(folder, found);
  // Directory iteration has no defined order; sorting the complete list once, after the recursion,
  // makes the result repeatable.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace lw
