// "vault.json": the document that makes a folder protected. Reading it, checking that an
// admin the person trusts signed it, signing it, and writing it back whole.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vault/crypto.h"
#include "vault/session_keys.h"

namespace lw {

using Json = nlohmann::json;

// "vault.json" in the data folder.
std::filesystem::path vault_path(const std::filesystem::path& data_folder);

// The document of the data folder, checked only for its tag and version. Fails with
// "Could not read the vault: <reason>", "vault.json is damaged." (not JSON) or "This data
// folder was protected by a newer version of Ledgerwick." (a `format` other than
// "ledgerwick-vault" or a `version` other than the integer 1).
std::expected<Json, std::string> read_vault(const std::filesystem::path& data_folder);

// A copy of the document without `signature`, without `salt`, `keyring` and `mustChange`
// in every entry of `people` and without `salt` and `keyring` in `recovery`: what the
// admin key signs, so a person's own password change leaves the signature valid.
Json signed_payload(const Json& vault);

// Sets `signature` to the Base64 Ed25519 signature of the canonical signed payload. Never
// fails; anything but an object (which read_vault never gives) is left as it is.
void sign_vault(Json& vault, const SigningKeyPair& admin_key);

// Nothing when `signature` is a valid signature of the canonical signed payload by
// `admin_key`. Fails with "The vault is damaged (bad base64)." when the signature is not
// Base64, else "vault.json was changed outside the app, so it is not trusted.".
std::expected<void, std::string> verify_vault_signature(const Json& vault,
                                                        const PublicKey& admin_key);

// The admin key to trust from now on: follows `adminChain` from the link whose `pub` is
// `key_ring_admin` (the key the person's key ring names) through every later link, each
// signed by the key before it over "admin:" + its `pub`, and requires the end to be the
// `admin` key of `public`. The signature check with the key found must follow
// (verify_vault_signature). Fails with "vault.json was changed outside the app, so it is
// not trusted.", or "The vault is damaged (bad base64)." / "(a key has the wrong length)."
// for a link's `sig` or `pub`.
std::expected<PublicKey, std::string> walk_admin_chain(const Json& vault,
                                                       const PublicKey& key_ring_admin);

// read_vault, then verify_vault_signature with the admin key the session trusts. Fails as
// those two.
std::expected<Json, std::string> read_trusted_vault(const std::filesystem::path& data_folder,
                                                    const SessionKeys& keys);

// "Only an admin can do that." unless `role` is "admin" and the session holds the admin
// key; then as read_trusted_vault.
std::expected<Json, std::string> read_vault_as_admin(const std::filesystem::path& data_folder,
                                                     std::string_view role,
                                                     const SessionKeys& keys);

// The text write_vault puts in "vault.json" for the document.
std::string vault_file_text(const Json& vault);

// Writes the whole document as "vault.json" with two-space indentation, keys in byte
// order, no newline at the end, through "vault.tmp" beside it (the folder is created
// first). Fails with "Could not create <path>: <reason>" or "Could not write <path>:
// <reason>"; the old file then stays as it was.
std::expected<void, std::string> write_vault(const std::filesystem::path& data_folder,
                                             const Json& vault);

// The public keys `signing` and, when present and not empty, `signingNext` of `public`,
// which protected files may be signed with. Fails with "The vault is damaged (bad
// base64).", "The vault is damaged (a key has the wrong length)." or, for a key that is no
// Ed25519 public key, "vault.json is damaged.".
std::expected<std::vector<PublicKey>, std::string> collect_signing_keys(const Json& vault);

// The 32-byte key in the grant `name` of a person entry, opened with the person's key
// pair; nothing when the grant is missing or not a text. Fails as open_sealed_key and
// key_from_bytes.
std::expected<std::optional<SecretKey>, std::string> open_grant(const Json& person,
                                                                std::string_view name,
                                                                const BoxKeyPair& person_keys);

}  // namespace lw
