// Rebuilding the public keys and every person's sealed keys of "vault.json" from the keys
// an admin's session holds, before the document is signed again.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/platform.h"
#include "vault/session_keys.h"

namespace lw {

using Json = nlohmann::json;

// The names of the grants refresh_public_and_grants would give `entry` (by its role and
// issuers) from `keys`, in the order it gives them. Never fails.
std::vector<std::string> grant_names(const Json& entry, const SessionKeys& keys);

// Sets `public` to the session's signing, audit and admin public keys (and `signingNext`
// while it holds a next signing key), replaces the `grants` of every person and of the
// recovery entry with keys sealed afresh to that entry's `public` (shared and pending
// shared keys for everyone; issuer keys and their pending keys for who may see the issuer;
// signing keys for every role but "viewer"; audit, retired audit and admin keys for
// admins), and gives every person without both `own` and `ownEscrow` a new private media
// key sealed to them and to the audit key. Fails with "Only an admin can do that." when the
// session lacks the signing, audit or admin key, with "The vault is damaged (bad base64)."
// or "(a key has the wrong length)." for an entry's `public`, or when the random source
// fails; the document is then left exactly as it was.
std::expected<void, std::string> refresh_public_and_grants(Platform& platform, Json& vault,
                                                           const SessionKeys& keys);

}  // namespace lw
