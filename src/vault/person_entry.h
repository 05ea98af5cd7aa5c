// Making and changing the entries of "vault.json" that people sign in with: a new person's
// key pair and key ring, a new password for an entry, and writing the document again
// signed by the admin's session.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/platform.h"
#include "vault/crypto.h"
#include "vault/password_key.h"
#include "vault/signed_in_session.h"

namespace lw {

using Json = nlohmann::json;

// Who a new entry is for; the texts as they are to be stored.
struct NewPerson {
  std::string id;    // "p-" + 12 hex digits, or "recovery"
  std::string name;  // trimmed
  std::string role;  // "admin", "editor" or "viewer"
  Json issuers;      // as stored: "all" or an array of issuer ids
  Json rights;       // as given; stored through role_rights
  bool must_change = false;
};

// A new person id: "p-" and the lowercase hex of 6 random bytes. Fails as fill_random.
std::expected<std::string, std::string> new_person_id(Platform& platform);

// Sets the entry's password: a new 16-byte salt, the password key from Argon2id with
// `kdf`, and the key ring {adminPub, secret} sealed with it under "keyring:" + the entry's
// id, stored as `salt` and `keyring`. The password key is wiped. Fails as fill_random or
// derive_password_key; the entry is then unchanged.
std::expected<void, std::string> set_person_password(Platform& platform, Json& entry,
                                                     std::string_view password,
                                                     const KdfParams& kdf,
                                                     const SecretKey& secret,
                                                     const PublicKey& admin_pub);

// A new entry {grants (empty), id, issuers, mustChange, name, public, rights, role} with a
// new X25519 key pair whose secret goes only into the key ring under `password` (then
// wiped). Grants, `own` and `ownEscrow` come when the vault is signed again. Fails as
// set_person_password.
std::expected<Json, std::string> make_person_entry(Platform& platform, const NewPerson& person,
                                                   std::string_view password,
                                                   const KdfParams& kdf,
                                                   const PublicKey& admin_pub);

// The person's private media key from the entry's `ownEscrow`, opened with the session's
// audit key or else each retired audit key in turn; nothing when none opens it.
std::optional<SecretKey> recover_own_key(const Json& entry, const SessionKeys& keys);

// Rebuilds the public keys and every person's grants from the admin's session (people
// without a private media key get one), signs the document with the session's admin key
// and writes it for the session (write_session_vault). The vault must have been read under
// the session and folder locks by the bound session. Fails with "Only an admin can do
// that.", the rebuilding sentences or the writing sentences; "vault.json" is then as it
// was and the session unchanged.
std::expected<void, std::string> resign_and_write_vault(Platform& platform,
                                                        const std::filesystem::path& data_folder,
                                                        Json& vault, SignedInSession& session);

}  // namespace lw
