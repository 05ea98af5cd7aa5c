// The signed, encrypted envelope every data-holding file of a protected folder is kept in,
// the lookup of the data key it names, and the workspace's data files built on it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/platform.h"
#include "vault/crypto.h"
#include "vault/secret_bytes.h"
#include "vault/session_keys.h"

namespace lw {

using Json = nlohmann::json;

// The names a reader gives a protected file in its messages.
inline constexpr std::string_view kSharedDataFileName = "The shared data file";
inline constexpr std::string_view kIssuerDataFileName = "An issuer's data file";
inline constexpr std::string_view kTemplateFileName = "A template";
inline constexpr std::string_view kImageFileName = "An image";
inline constexpr std::string_view kThumbnailFileName = "A thumbnail";
inline constexpr std::string_view kMediaLibraryFileName = "The media library";
inline constexpr std::string_view kAnyFileName = "A file";

// A parsed envelope: its texts, and `data` and `sig` decoded from Base64.
struct ProtectedFile {
  std::string kind;       // "data", "template", "media", "media-thumb" or "media-index"
  std::string id;         // what the file is
  std::string key;        // the name (scope) of the data key the content is encrypted with
  std::string blob;       // the encrypted content
  std::string signature;  // 64 bytes
};

// kind + ":" + id + ":" + key: the associated text of the blob and the start of what is
// signed. Never fails.
std::string protected_file_head(std::string_view kind, std::string_view id,
                                std::string_view key_name);

// The envelope's bytes around an already encrypted blob: head + "\n" + blob signed with
// `signing_key`. Never fails.
std::string sign_envelope(std::string_view kind, std::string_view id, std::string_view key_name,
                          std::string_view blob, const SigningKeyPair& signing_key);

// True when one of `signing_keys` verifies the envelope's signature over its head and blob.
bool verify_envelope(const ProtectedFile& file, std::span<const PublicKey> signing_keys);

// The envelope's bytes: {"data", "id", "key", "kind", "sig", "v": 1} as compact JSON, the
// content encrypted under `data_key` bound to the head, head + "\n" + blob signed with
// `signing_key`. Fails only when the random source fails.
std::expected<std::string, std::string> seal_protected_file(
    Platform& platform, std::string_view kind, std::string_view id, std::string_view key_name,
    const SecretKey& data_key, const SigningKeyPair& signing_key,
    std::span<const std::uint8_t> content);

// The fields of an envelope. Fails with `display_name` + " is damaged." when the bytes are
// not JSON, `data` or `sig` is not Base64, or `sig` is not 64 bytes.
std::expected<ProtectedFile, std::string> parse_protected_file(std::string_view bytes,
                                                               std::string_view display_name);

// The content of a parsed envelope. Fails with `display_name` + " was changed outside the
// app, so it is not trusted." when the kind or id is not the expected one, no key of
// `signing_keys` verifies the signature, or no key of that name decrypts the blob; and with
// "You don't have access to " + the display name in lower case + "." when the session
// holds no key of the name in the file's `key`.
std::expected<SecretBytes, std::string> open_envelope(const ProtectedFile& file,
                                                      std::string_view expected_kind,
                                                      std::string_view expected_id,
                                                      const SessionKeys& keys,
                                                      std::span<const PublicKey> signing_keys,
                                                      std::string_view display_name);

// The session's keys of one key name; either may be missing. They point into `keys`.
struct DataKeys {
  const SecretKey* current = nullptr;  // the key in use
  const SecretKey* pending = nullptr;  // the key of an unfinished rotation
};

// The current and pending key of a key name: "shared", "issuer:" + id (when the person may
// see that issuer) or "own:" + id (only the signed-in person's own); none for any other
// name. Never fails.
DataKeys find_data_keys(const SessionKeys& keys, std::string_view key_name);

// The key new data of a scope is encrypted with: the pending key when there is one, else
// the current key; null when the session has neither.
const SecretKey* pick_write_key(const SessionKeys& keys, std::string_view key_name);

// The key new files are signed with: the next signing key during an unfinished key
// rotation (the vault already lists it), else the signing key; null for a viewer.
const SigningKeyPair* pick_signing_key(const SessionKeys& keys);

// "data/shared.bin" for "shared" (and any scope not starting "issuer:"), else
// "data/issuer-" + the first 16 hex digits of SHA-256 of the issuer id + ".bin".
std::filesystem::path data_file_path(const std::filesystem::path& data_folder,
                                     std::string_view scope);

// "The shared data file" for the scope "shared", "An issuer's data file" for any other.
std::string_view data_file_display_name(std::string_view scope);

// The JSON value stored in a scope's data file; nothing when the file cannot be looked up
// (it does not exist). Fails with "Could not read <path>: <reason>", as parse_protected_file
// and open_envelope (kind "data", the scope as id), or with the display name + " is
// damaged." when the content is not JSON.
std::expected<std::optional<Json>, std::string> read_data_file(
    const std::filesystem::path& data_folder, std::string_view scope, const SessionKeys& keys,
    std::span<const PublicKey> signing_keys);

// Writes `value` as the scope's data file, sealed with the scope's write key and signed
// with the next signing key when the session holds one, else the signing key. Fails with
// "You can only view this data." without a signing key, "You don't have access to that
// issuer." without a key for the scope, or as atomic_write; the old file then stays.
std::expected<void, std::string> write_data_file(Platform& platform,
                                                 const std::filesystem::path& data_folder,
                                                 std::string_view scope, const Json& value,
                                                 const SessionKeys& keys);

// Every regular file below `folder`, at any depth, whose extension is exactly "bin", in
// path order. Symbolic links are neither listed nor entered; a folder that cannot be
// listed adds nothing. Never fails.
std::vector<std::filesystem::path> collect_bin_files(const std::filesystem::path& folder);

}  // namespace lw
