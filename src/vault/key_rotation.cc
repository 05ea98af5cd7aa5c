/*
 * Replaces keys in two stages, each ending in a signed write of "vault.json". rotate_keys draws
 * new keys into a copy of the session's set, writes a vault granting them, then calls
 * reencrypt_all, which renews the protected files and promotes the pending keys in a second write.
 * The session's `next_keys` and `signing_next_key` mark the progress: while either is set,
 * reencrypt_all has work to do. A run that stopped halfway is repeated from the first file with
 * the same pending keys, which works because open_with_any_key accepts content under the current
 * or the pending key.
 */
#include "vault/key_rotation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "main/atomic_write.h"
#include "main/file_errors.h"
#include "main/file_read.h"
#include "main/helpers.h"
#include "vault/activity_log.h"
#include "vault/base64.h"
#include "vault/protected_file.h"
#include "vault/quarantine.h"
#include "vault/session_binding.h"
#include "vault/vault_document.h"
#include "vault/vault_grants.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// Marks the grant of a pending key. rotate_keys strips it, so "next:shared" and "shared" name the
// same scope.
constexpr std::string_view kNextPrefix = "next:";
constexpr std::string_view kIssuerPrefix = "issuer:";
constexpr const char* kWalkedFolders[] = {"data", "templates", "media", "backups"};

std::unexpected<std::string> fail(std::string_view sentence) {
  return std::unexpected(std::string(sentence));
}

// Re-signs the document with the keys and writes it for the session; the session takes the
// keys only once "vault.json" holds what they granted.
std::expected<void, std::string> write_with_keys(Platform& platform, const fs::path& data_folder,
                                                 SignedInSession& session, Json& vault,
                                                 SessionKeys keys) {
  // sign_vault below dereferences the admin key, so a set without one has to stop here.
  if (!keys.admin_key) return fail(kOnlyAdminMessage);
  if (auto refreshed = refresh_public_and_grants(platform, vault, keys); !refreshed) {
    return refreshed;
  }
  // Signing comes after the refresh, so that the signature is made over the new grants. If the
  // write below fails, `vault` has already changed in memory although the file and the session's
  // keys have not.
  sign_vault(vault, *keys.admin_key);
  if (auto written = write_session_vault(data_folder, vault, session); !written) return written;
  session.keys = std::move(keys);
  return {};
}

// Moves a file that cannot take part in the rotation under "quarantine/" and records it.
// The folder is outside those walked, so the next rotation does not meet it again.
void quarantine(Platform& platform, const fs::path& data_folder, SignedInSession& session,
                const fs::path& file, const std::string& error) {
  // The move comes first so that the log entry can name the new place. A failed move is logged
  // with "moved" as null and does not stop the rotation.
  const std::optional<std::string> moved = move_to_quarantine(data_folder, file);
  append_activity(platform, data_folder, session, "keys.replace.skipped",
                  path_text(file.lexically_relative(data_folder)),
                  Json{{"error", error}, {"moved", moved ? Json(*moved) : Json(nullptr)}});
}

// The content of a file under its scope's current or pending key; nothing when neither
// opens it.
std::optional<SecretBytes> open_with_any_key(const SessionKeys& keys, const ProtectedFile& file) {
  const DataKeys found = find_data_keys(keys, file.key);
  // The head is authenticated along with the content: kind, id and scope must be the ones the file
  // was sealed with, or neither key opens it.
  const std::string head = protected_file_head(file.kind, file.id, file.key);
  // The pending key is tried second, for files that an interrupted run has already renewed. A key
  // the session does not hold is null and skipped.
  for (const SecretKey* key : {found.current, found.pending}) {
    if (key == nullptr) continue;
    auto content = aead_decrypt(*key, byte_span(file.blob), head);
    if (content) return std::move(*content);
  }
  return std::nullopt;
}

// The pending keys become the current ones, a next signing key the signing key.
void promote(SessionKeys& keys) {
  for (auto& [scope, key] : keys.next_keys) {
    const std::string_view name(scope);
    if (name == "shared") {
      keys.shared_key = std::move(key);
    } else if (name.starts_with(kIssuerPrefix)) {
      // "issuer:abc" is stored under "abc". The assignment matters: a plain emplace would keep the
      // old key where the issuer already has one.
      keys.issuer_keys.insert_or_assign(std::string(name.substr(kIssuerPrefix.size())),
                                        std::move(key));
    } else {
      key.wipe();
    }
  }
  // The emptied entries must go as well, since reencrypt_all takes a non-empty map for an
  // unfinished rotation.
  keys.next_keys.clear();
  if (keys.signing_next_key) {
    keys.signing_key = std::move(*keys.signing_next_key);
    keys.signing_next_key.reset();
  }
}

}  // namespace

// A field added to SessionKeys must be copied here too. Both rotation stages replace the session's
// keys with a set that began as this copy, so a field left out would vanish from the session.
SessionKeys clone_session_keys(const SessionKeys& keys) {
  SessionKeys copy;
  copy.shared_key = keys.shared_key.clone();
  for (const auto& [id, key] : keys.issuer_keys) copy.issuer_keys.emplace(id, key.clone());
  for (const auto& [scope, key] : keys.next_keys) copy.next_keys.emplace(scope, key.clone());
  if (keys.own_key) copy.own_key.emplace(keys.own_key->first, keys.own_key->second.clone());
  if (keys.signing_key) copy.signing_key = keys.signing_key->clone();
  if (keys.signing_next_key) copy.signing_next_key = keys.signing_next_key->clone();
  if (keys.audit_key) copy.audit_key = keys.audit_key->clone();
  for (const BoxKeyPair& retired : keys.retired_audit_keys) {
    copy.retired_audit_keys.push_back(retired.clone());
  }
  if (keys.admin_key) copy.admin_key = keys.admin_key->clone();
  copy.person_key_pair = keys.person_key_pair.clone();
  copy.trusted_admin_key = keys.trusted_admin_key;
  return copy;
}

std::expected<void, std::string> rotate_keys(Platform& platform, const fs::path& data_folder,
                                             SignedInSession& session, Json& vault,
                                             const std::vector<std::string>& grant_names) {
  if (!is_admin(session)) return fail(kOnlyAdminMessage);
  // A set, so that {"shared", "next:shared"} asks for one new key and not two.
  std::set<std::string, std::less<>> names;
  for (std::string_view name : grant_names) {
    if (name.starts_with(kNextPrefix)) name.remove_prefix(kNextPrefix.size());
    names.emplace(name);
  }
  SessionKeys keys = clone_session_keys(session.keys);

  if (names.contains("admin")) {
    const auto chain = vault.find("adminChain");
    if (chain == vault.end() || !chain->is_array()) return fail("vault.json is damaged.");
    auto next = generate_key_pair(platform);
    if (!next) return std::unexpected(next.error());
    const std::string pub = encode_base64(next->public_key);
    const std::string link = "admin:" + pub;
    // The current admin key signs the link, so this has to happen before the next line replaces
    // it; afterwards the new key could only vouch for itself.
    chain->push_back(
        Json{{"pub", pub}, {"sig", encode_base64(sign_message(*keys.admin_key, byte_span(link)))}});
    keys.admin_key = std::move(*next);
    // Kept in step with the admin key, because reencrypt_all reads the vault back with this set of
    // keys.
    keys.trusted_admin_key = keys.admin_key->public_key;
  }
  if (names.contains("audit") && keys.audit_key) {
    auto next = generate_box_key_pair(platform);
    if (!next) return std::unexpected(next.error());
    // Retired before it is overwritten: recover_own_key still needs it for escrows sealed to the
    // old audit key.
    keys.retired_audit_keys.push_back(std::move(*keys.audit_key));
    keys.audit_key = std::move(*next);
  }
  for (const std::string& name : names) {
    const bool scope = name == "shared" || std::string_view(name).starts_with(kIssuerPrefix);
    // A pending key is never replaced by another: files renewed in an interrupted run are already
    // encrypted under it and would no longer open.
    if (!scope || keys.next_keys.contains(name)) continue;
    // Without the current key the scope's existing files could not be opened for renewal.
    if (find_data_keys(keys, name).current == nullptr) continue;
    auto pending = random_key(platform);
    if (!pending) return std::unexpected(pending.error());
    keys.next_keys.emplace(name, std::move(*pending));
  }
  if ((names.contains("signing") || names.contains("signingNext")) && !keys.signing_next_key) {
    auto next = generate_key_pair(platform);
    if (!next) return std::unexpected(next.error());
    keys.signing_next_key = std::move(*next);
  }

  // The pending keys are granted in the vault before any file is encrypted under them, so a crash
  // during the renewal cannot leave files whose key was held in memory alone.
  if (auto written = write_with_keys(platform, data_folder, session, vault, std::move(keys));
      !written) {
    return written;
  }
  return reencrypt_all(platform, data_folder, session);
}

std::expected<void, std::string> reencrypt_all(Platform& platform, const fs::path& data_folder,
                                               SignedInSession& session) {
  // A reference into the session, as is `signer` below: nothing in the loop may replace
  // session.keys.
  const SessionKeys& keys = session.keys;
  if (!keys.signing_next_key && keys.next_keys.empty()) return {};
  // This same document is re-signed and written at the end, so a change another writer made in
  // between would be lost without the folder lock.
  auto vault = read_trusted_vault(data_folder, keys);
  if (!vault) return std::unexpected(vault.error());
  const auto trusted = collect_signing_keys(*vault);
  if (!trusted) return std::unexpected(trusted.error());
  // The next signing key wins because promotion makes it the signing key. When only data keys are
  // pending, the current one signs.
  const SigningKeyPair* signer = keys.signing_next_key ? &*keys.signing_next_key
                                 : keys.signing_key    ? &*keys.signing_key
                                                       : nullptr;
  if (signer == nullptr) return fail(kOnlyAdminMessage);

  // Listed in full before the first write, so files replaced or moved in the loop do not disturb
  // the walk.
  std::vector<fs::path> files;
  for (const char* folder : kWalkedFolders) {
    for (fs::path& file : collect_bin_files(data_folder / folder)) files.push_back(std::move(file));
  }
  // One file at a time: read, check, renew, write.
  for (const fs::path& path : files) {
    auto bytes = read_whole_file(path);
    if (!bytes) {
      quarantine(platform, data_folder, session, path, could_not_read(path, bytes.error()));
      continue;
    }
    const auto file = parse_protected_file(*bytes, kAnyFileName);
    if (!file) continue;  // not a protected file: not ours to change
    // Never re-signed: a file the folder's keys did not sign stays refused by readers.
    if (!verify_envelope(*file, *trusted)) continue;
    // Stays as it is when only the signature changes; a pending key for the file's scope replaces
    // it with a new encryption.
    std::string blob = file->blob;
    const auto pending = keys.next_keys.find(file->key);
    if (pending != keys.next_keys.end()) {
      auto content = open_with_any_key(keys, *file);
      if (!content) {
        quarantine(platform, data_folder, session, path,
                   "Could not re-encrypt " + path_text(path) + ".");
        continue;
      }
      auto encrypted = aead_encrypt(platform, pending->second,
                                    protected_file_head(file->kind, file->id, file->key),
                                    content->bytes());
      if (!encrypted) return std::unexpected(encrypted.error());
      blob = std::move(*encrypted);
    } else if (!keys.signing_next_key) {
      // Nothing about this file changes: with only "shared" pending, for example, a file of an
      // issuer scope is passed over.
      continue;
    }
    const std::string renewed = sign_envelope(file->kind, file->id, file->key, blob, *signer);
    // A failure ends the run before promotion, so the vault still grants both the old and the
    // pending keys, and files on either side of the break can be opened.
    if (auto written = atomic_write_beneath(data_folder, path, renewed); !written) return written;
  }

  // Promotion drops the former keys, so it must wait until the loop is through. It works on a
  // copy: if the write fails, the session keeps its pending keys and a later call can finish.
  SessionKeys promoted = clone_session_keys(keys);
  promote(promoted);
  return write_with_keys(platform, data_folder, session, *vault, std::move(promoted));
}

}  // namespace lw
