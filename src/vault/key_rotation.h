// Replacing the keys a person held once they are removed or lose access: a new admin key
// linked into the admin chain, a new audit key (the old one kept for reading old entries),
// pending data keys for the scopes they could read and a next signing key, every protected
// file encrypted or signed again, and the pending keys promoted. Until that has finished
// the rotation is unfinished and the next admin sign-in continues it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/platform.h"
#include "vault/session_keys.h"
#include "vault/signed_in_session.h"

namespace lw {

using Json = nlohmann::json;

// A second set of the same keys, every secret copied. Never fails.
SessionKeys clone_session_keys(const SessionKeys& keys);

// Replaces the keys named by `grant_names` (a leading "next:" ignored): "admin" a new admin
// key with a link in `adminChain` signed by the current one; "audit" a new audit key, the
// current one retired; "shared" and "issuer:" + id a pending key when the session holds the
// current one and none is pending; "signing" and "signingNext" a next signing key when
// there is none. The new keys are made in a copy; "vault.json" (read by the caller under
// the session and folder locks, trusted) is re-signed and written, and only then does the
// session take them; then reencrypt_all. Fails with "Only an admin can do that.",
// "vault.json is damaged." (no admin chain list), the random source's, rebuilding and
// writing sentences (the file and the session then as they were), or reencrypt_all's.
std::expected<void, std::string> rotate_keys(Platform& platform,
                                             const std::filesystem::path& data_folder,
                                             SignedInSession& session, Json& vault,
                                             const std::vector<std::string>& grant_names);

// Finishes a rotation: nothing to do without pending keys or a next signing key. Otherwise
// every ".bin" file under "data", "templates", "media" and "backups" that is a protected
// file signed by a key the trusted vault names is encrypted again under the pending key of
// its scope, or (without one) signed again with the next signing key; a file that cannot
// be read or opened is moved under "quarantine/" (same relative path, never over an
// earlier one) and logged as "keys.replace.skipped"; files signed otherwise are left
// alone. Then the pending keys are promoted and "vault.json" re-signed without "next:"
// grants or `signingNext`. Call it holding the session and folder locks. Fails with the
// vault's reading and trust sentences, "Only an admin can do that.", or a writing
// sentence; the rotation then stays unfinished.
std::expected<void, std::string> reencrypt_all(Platform& platform,
                                               const std::filesystem::path& data_folder,
                                               SignedInSession& session);

}  // namespace lw
