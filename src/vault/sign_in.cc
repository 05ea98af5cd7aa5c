/*
 * Turns a person id and a password into a signed-in session, and ends that session again. sign_in
 * derives the password key, opens the key ring with it, checks the vault's signature through the
 * admin chain and only then opens the grants and reads the role and rights. vault_unlock wraps
 * this with the growing wait, the activity records and the work an admin's sign-in finishes, and
 * installs the session last. Where both locks are needed, the session lock is taken before the
 * folder lock; keep that order, since two threads taking them in opposite orders could block each
 * other.
 */
#include "vault/sign_in.h"

#include <limits>
#include <thread>

#include "main/data_folder.h"
#include "main/helpers.h"
#include "vault/activity_hook.h"
#include "vault/base64.h"
#include "vault/folder_lock.h"
#include "vault/key_ring.h"
#include "vault/password_key.h"
#include "vault/person_entry.h"
#include "vault/recovery_key.h"
#include "vault/session_binding.h"
#include "vault/vault_document.h"
#include "vault/vault_grants.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// Prefixes of grant names. What follows is the map key: "issuer:7" is kept in issuer_keys under
// "7", and "next:issuer:7" in next_keys under "issuer:7".
constexpr std::string_view kIssuerGrant = "issuer:";
constexpr std::string_view kNextGrant = "next:";

std::unexpected<std::string> fail(std::string_view sentence) {
  return std::unexpected(std::string(sentence));
}

// The entry `person` signs in with: the recovery entry, or the entry of `people` whose `id`
// is that text. Null when there is none.
Json* find_entry(Json& vault, std::string_view person) {
  if (person == kRecoveryId) {
    const auto recovery = vault.find("recovery");
    return recovery != vault.end() && recovery->is_object() ? &*recovery : nullptr;
  }
  const auto people = vault.find("people");
  // An empty id matches nobody, even if an entry carries an empty `id`.
  if (person.empty() || people == vault.end() || !people->is_array()) return nullptr;
  for (Json& entry : *people) {
    // Elements that are not objects are passed over. The object test is repeated below because
    // `id` is meaningful only for an object. If two entries share an id, the first one wins.
    const auto id = entry.is_object() ? entry.find("id") : entry.end();
    if (entry.is_object() && id != entry.end() && id->is_string() &&
        id->get_ref<const std::string&>() == person) {
      return &entry;
    }
  }
  return nullptr;
}

// Writes the re-sealed key ring into "vault.json" under the session and folder locks, which
// every writer of the vault holds from reading it to writing it. When the entry's ring
// changed since it was opened (a new password meanwhile), it is left alone: the next
// sign-in walks the chain again.
std::expected<void, std::string> store_key_ring(const fs::path& data_folder,
                                                std::string_view person,
                                                const Json& opened_entry,
                                                std::string keyring) {
  SessionLock lock = lock_session();
  auto folder_lock = FolderLock::acquire(data_folder);
  if (!folder_lock) return std::unexpected(folder_lock.error());
  // Read again under the locks, because sign_in read its copy without them. Only the ring of this
  // one entry is replaced, so what others wrote in between is kept.
  auto vault = read_vault(data_folder);
  if (!vault) return std::unexpected(vault.error());
  Json* entry = find_entry(*vault, person);
  if (entry == nullptr ||
      get_text_field(*entry, "keyring") != get_text_field(opened_entry, "keyring") ||
      get_text_field(*entry, "salt") != get_text_field(opened_entry, "salt")) {
    // This counts as success, so the sign-in that called it goes on with the keys it has already
    // opened.
    return {};
  }
  (*entry)["keyring"] = std::move(keyring);
  return write_vault(data_folder, *vault);
}

// Opens every grant of the entry into `keys`; "shared" must be there.
std::expected<void, std::string> open_grants(const Json& entry, std::string_view person,
                                             SessionKeys& keys) {
  const BoxKeyPair& mine = keys.person_key_pair;
  // A grant has three outcomes: an error ends the sign-in, an empty result means the person does
  // not have it, and otherwise there is a key. Only for "shared" is the empty result a failure
  // too.
  auto shared = open_grant(entry, "shared", mine);
  if (!shared) return std::unexpected(shared.error());
  if (!*shared) return fail("This person has no access to the data.");
  keys.shared_key = std::move(**shared);

  const auto grants = entry.find("grants");
  if (grants != entry.end() && grants->is_object()) {
    for (const auto& [name, value] : grants->items()) {
      const std::string_view grant_name(name);
      const bool issuer = grant_name.starts_with(kIssuerGrant);
      // The remaining grants have fixed names or numbers and are opened one by one below.
      if (!issuer && !grant_name.starts_with(kNextGrant)) continue;
      auto key = open_grant(entry, grant_name, mine);
      if (!key) return std::unexpected(key.error());
      if (!*key) continue;
      if (issuer) {
        keys.issuer_keys.insert_or_assign(std::string(grant_name.substr(kIssuerGrant.size())),
                                          std::move(**key));
      } else {
        keys.next_keys.insert_or_assign(std::string(grant_name.substr(kNextGrant.size())),
                                        std::move(**key));
      }
    }
  }

  // The numbers must run from 0 without a gap, as the first missing one ends the loop. With
  // "audit-old:0" and "audit-old:1" present, the third round finds nothing and two keys are kept.
  for (std::size_t n = 0;; ++n) {
    auto retired = open_grant(entry, "audit-old:" + std::to_string(n), mine);
    if (!retired) return std::unexpected(retired.error());
    if (!*retired) break;
    keys.retired_audit_keys.push_back(box_key_pair_from_secret(**retired));
  }

  auto signing = open_grant(entry, "signing", mine);
  if (!signing) return std::unexpected(signing.error());
  keys.signing_key = key_pair_from_secret(*signing);
  auto signing_next = open_grant(entry, "signingNext", mine);
  if (!signing_next) return std::unexpected(signing_next.error());
  keys.signing_next_key = key_pair_from_secret(*signing_next);
  auto audit = open_grant(entry, "audit", mine);
  if (!audit) return std::unexpected(audit.error());
  if (*audit) keys.audit_key = box_key_pair_from_secret(**audit);
  auto admin = open_grant(entry, "admin", mine);
  if (!admin) return std::unexpected(admin.error());
  keys.admin_key = key_pair_from_secret(*admin);

  // The private media key: people only; the recovery entry has none.
  const std::string own = get_text_field(entry, "own");
  // An entry without `own` is no error: the session simply has no own_key, and for an admin
  // finish_admin_work then tries the escrow copy.
  if (person != kRecoveryId && !own.empty()) {
    auto opened = open_sealed_key(mine, own);
    if (!opened) return std::unexpected(opened.error());
    auto key = key_from_bytes(opened->bytes());
    if (!key) return std::unexpected(key.error());
    keys.own_key.emplace("own:" + std::string(person), std::move(*key));
  }
  return {};
}

// The name a failed attempt is recorded under.
std::string attempted_name(const fs::path& data_folder, std::string_view person) {
  if (person == kRecoveryId) return "Recovery key";
  // The failed sign-in hands back only a sentence, so the vault is read again for the name. If it
  // cannot be read, or the entry has no text for a name, the id as given is used.
  auto vault = read_vault(data_folder);
  if (vault) {
    const Json* entry = find_entry(*vault, person);
    if (entry != nullptr) {
      const auto name = entry->find("name");
      if (name != entry->end() && name->is_string()) return name->get<std::string>();
    }
  }
  return std::string(person);
}

// One person lacking either the key or its escrow copy is enough to make finish_admin_work
// refresh, sign and write the vault.
bool lacks_own_keys(const Json& vault) {
  for (const Json& entry : get_array_field(vault, "people")) {
    if (get_text_field(entry, "own").empty() || get_text_field(entry, "ownEscrow").empty()) {
      return true;
    }
  }
  return false;
}

// The private media key from the person's `ownEscrow`, opened with the audit key or else
// a retired one; nothing changes when none opens.
void recover_session_own_key(const Json& vault, SignedInSession& session) {
  for (const Json& entry : get_array_field(vault, "people")) {
    if (get_text_field(entry, "id") != session.id) continue;
    if (auto key = recover_own_key(entry, session.keys)) {
      session.keys.own_key.emplace("own:" + session.id, std::move(*key));
    }
    return;
  }
}

// The keys of the person's grants in `vault`, opened with the session's own key pair: what
// a session holds after reading that document.
std::expected<SessionKeys, std::string> keys_from(const Json& vault,
                                                  const SignedInSession& session) {
  // find_entry takes a document it may change, so it gets a copy here.
  Json copy = vault;
  const Json* entry = find_entry(copy, session.id);
  if (entry == nullptr) return fail("Unknown person.");
  SessionKeys keys;
  // Secrets cannot be copied implicitly, so the pair is built again from its secret. The session
  // keeps its own keys meanwhile, and they stay whole if a grant fails to open.
  keys.person_key_pair = box_key_pair_from_secret(session.keys.person_key_pair.secret);
  if (auto opened = open_grants(*entry, session.id, keys); !opened) {
    return std::unexpected(opened.error());
  }
  // No grant carries this key, so it has to be taken over by hand, or later reads of the vault
  // would be checked against zeros.
  keys.trusted_admin_key = session.keys.trusted_admin_key;
  return keys;
}

// What an admin's sign-in finishes: private media keys that people lack, and the
// re-encryption of an interrupted key replacement. The first failure ends it.
std::expected<void, std::string> finish_admin_work(Platform& platform, const fs::path& data_folder,
                                                   SignedInSession& session,
                                                   const SignInServices& services) {
  Json vault;
  {
    // Held from reading the vault to writing it. The keys come from this same read: an
    // issuer added since the password was checked keeps its grants.
    SessionLock lock = lock_session();
    auto folder_lock = FolderLock::acquire(data_folder);
    if (!folder_lock) return std::unexpected(folder_lock.error());
    auto read = read_vault_as_admin(data_folder, session.role, session.keys);
    if (!read) return std::unexpected(read.error());
    vault = std::move(*read);
    auto keys = keys_from(vault, session);
    if (!keys) return std::unexpected(keys.error());
    // Replaces the whole set at once, after every grant has opened. The binding that follows uses
    // the same document, so keys and signature belong together.
    session.keys = std::move(*keys);
    bind_session(session, data_folder, vault);
    if (lacks_own_keys(vault)) {
      if (auto refreshed = refresh_public_and_grants(platform, vault, session.keys); !refreshed) {
        return refreshed;
      }
      if (!session.keys.admin_key) return fail(kOnlyAdminMessage);
      // Signed after the refresh, because the refresh changes the document, and before the write,
      // which binds the session to the new signature and notes the old one as replaced.
      sign_vault(vault, *session.keys.admin_key);
      if (auto written = write_session_vault(data_folder, vault, session); !written) {
        return written;
      }
    }
    // Comes after the refresh, so it looks at the document as that step left it.
    if (!session.keys.own_key) recover_session_own_key(vault, session);
    // A rotation runs under both locks, on the keys of this same read.
    if (session.keys.signing_next_key || !session.keys.next_keys.empty()) {
      // The service is optional. Without it the pending keys stay in the vault, and the sentence
      // below reaches the activity log through vault_unlock rather than ending the sign-in.
      if (!services.finish_key_rotation) {
        return fail("The interrupted key replacement cannot be finished by this version of the app.");
      }
      // The call runs before the locks are released, as they go only when this block is left.
      return services.finish_key_rotation(platform, data_folder, session);
    }
  }
  return {};
}

}  // namespace

// Seconds to wait after `failed` earlier attempts: 0 up to two, then 1, 2, 4, 8 and 16 for three
// to seven, and 30 from eight on.
std::chrono::seconds sign_in_wait(std::uint32_t failed) {
  if (failed <= 2) return std::chrono::seconds(0);
  // At least 3 here, so the subtraction cannot wrap. The cap of 5 keeps the shift within the
  // type's width; 1 << 5 is 32, which the next line cuts to 30.
  const std::uint32_t exponent = std::min<std::uint32_t>(failed - 3, 5);
  return std::chrono::seconds(std::min<std::uint32_t>(1u << exponent, 30));
}

std::uint32_t FailedSignIns::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

// Reading and raising the count under one lock gives parallel attempts different numbers. The
// earlier value is returned, so from a count of 0 the first three attempts do not wait and the
// fourth waits one second.
std::uint32_t FailedSignIns::begin_attempt() {
  std::lock_guard lock(mutex_);
  const std::uint32_t before = count_;
  // Stops at the largest value; wrapping round to 0 would take the wait away.
  if (count_ < std::numeric_limits<std::uint32_t>::max()) ++count_;
  return before;
}

void FailedSignIns::reset() {
  std::lock_guard lock(mutex_);
  count_ = 0;
}

// One count for the whole process, not one per person: a success by anybody puts it back to 0.
FailedSignIns& failed_sign_ins() {
  static FailedSignIns count;
  return count;
}

std::expected<SignedInSession, std::string> sign_in(Platform& platform,
                                                    const fs::path& data_folder,
                                                    std::string_view person,
                                                    std::string_view password) {
  auto vault = read_vault(data_folder);
  if (!vault) return std::unexpected(vault.error());
  // A document this process saw replaced stays replaced, even with a valid signature.
  if (was_vault_replaced(get_text_field(*vault, "signature"))) {
    return fail("vault.json was changed outside the app, so it is not trusted.");
  }
  Json* entry = find_entry(*vault, person);
  if (entry == nullptr) return fail("Unknown person.");
  const bool recovery = person == kRecoveryId;

  const auto salt = decode_base64(get_text_field(*entry, "salt"));
  if (!salt) return std::unexpected(salt.error());
  const auto kdf = vault->find("kdf");
  // A vault without "kdf" passes null on, leaving the outcome to read_kdf_params.
  const KdfParams params = read_kdf_params(kdf == vault->end() ? Json() : *kdf);
  // The lambda keeps the normalised recovery key alive just as long as its view is used, and it is
  // wiped on return. An ordinary password is used exactly as typed.
  std::expected<SecretKey, std::string> password_key = [&] {
    if (!recovery) return derive_password_key(password, byte_span(*salt), params);
    const SecretBytes normalised = normalise_recovery_key(password);
    return derive_password_key(normalised.view(), byte_span(*salt), params);
  }();
  if (!password_key) return std::unexpected(password_key.error());

  auto ring = open_key_ring(*password_key, person, get_text_field(*entry, "keyring"),
                            recovery ? "That recovery key is not right." : "Wrong password.");
  if (!ring) return std::unexpected(ring.error());

  // The walk starts at the admin key stored in the person's own ring and gives the one that is
  // current now. The signature is checked against that key before the grants, role or rights of
  // the entry are used.
  auto trusted = walk_admin_chain(*vault, ring->admin_pub);
  if (!trusted) return std::unexpected(trusted.error());
  if (auto checked = verify_vault_signature(*vault, *trusted); !checked) {
    return std::unexpected(checked.error());
  }
  // The admin key has changed since the ring was sealed. Sealing the ring again with the new one
  // lets the next sign-in start there. This needs both the password key and the ring's secret, so
  // neither may be wiped before it.
  if (*trusted != ring->admin_pub) {
    auto resealed = seal_key_ring(platform, *password_key, person, ring->secret, *trusted);
    if (!resealed) return std::unexpected(resealed.error());
    if (auto stored = store_key_ring(data_folder, person, *entry, std::move(*resealed)); !stored) {
      return std::unexpected(stored.error());
    }
  }
  password_key->wipe();

  SignedInSession session;
  // Must come before the wipe below: the pair is built from the secret, and open_grants works with
  // the pair alone.
  session.keys.person_key_pair = box_key_pair_from_secret(ring->secret);
  ring->secret.wipe();
  if (auto opened = open_grants(*entry, person, session.keys); !opened) {
    return std::unexpected(opened.error());
  }
  session.keys.trusted_admin_key = *trusted;
  session.id = std::string(person);
  session.name = get_text_field(*entry, "name");
  session.role = get_text_field(*entry, "role");
  const auto rights = entry->find("rights");
  session.rights = role_rights(session.role, rights == entry->end() ? Json() : *rights);
  const auto issuers = entry->find("issuers");
  // True only for the text "all"; a list or a missing field gives false.
  session.all_issuers = issuers != entry->end() && issuers->is_string() &&
                        issuers->get_ref<const std::string&>() == "all";
  const auto must_change = entry->find("mustChange");
  // The type is tested first because get<bool>() throws on a value that is not a boolean.
  session.must_change =
      must_change != entry->end() && must_change->is_boolean() && must_change->get<bool>();
  // Still matches after a ring was sealed again, since store_key_ring sets only the entry's
  // "keyring" and leaves the "signature" field alone.
  bind_session(session, data_folder, *vault);
  return session;
}

std::expected<Json, std::string> vault_unlock(Platform& platform, const fs::path& data_folder,
                                              std::string_view person, std::string_view password,
                                              const SignInServices& services) {
  // Counted as failed before the password is checked: attempts running side by side each
  // see their own count and wait their own time. Success puts it back to 0.
  const std::chrono::seconds wait = sign_in_wait(failed_sign_ins().begin_attempt());
  // No lock is held during the wait, so other commands are not held up by it.
  if (wait.count() > 0 && services.wait) services.wait(wait);

  auto session = sign_in(platform, data_folder, person, password);
  if (!session) {
    const Json user{{"id", person}, {"name", attempted_name(data_folder, person)}};
    (void)record_activity(data_folder, user, "signin.failed", "", Json::object());
    return std::unexpected(session.error());
  }
  // Reset before the admin work, so a failure there does not count as a failed sign-in.
  failed_sign_ins().reset();

  std::optional<std::string> unfinished;
  // The password was right, so an error here is kept for the log and the person is signed in all
  // the same.
  if (is_admin(*session)) {
    if (auto finished = finish_admin_work(platform, data_folder, *session, services); !finished) {
      unfinished = finished.error();
    }
  }
  record_session_activity(data_folder, *session,
                          person == kRecoveryId ? "signin.recovery" : "signin", "",
                          Json::object());
  if (unfinished) {
    record_session_activity(data_folder, *session, "keys.replace.failed", "",
                            Json{{"error", *unfinished}});
  }

  // Taken before the session is moved into the slot on the next line.
  Json profile = session_view(*session);
  // Installed last, so no other command sees a session whose keys are still being replaced.
  // finish_admin_work has released its own session lock by now.
  lock_session().install(std::move(*session));
  return profile;
}

void vault_lock(const fs::path& data_folder, std::string_view reason) {
  SessionLock lock = lock_session();
  std::optional<SignedInSession> session = lock.take();
  // Locking when nobody is signed in does nothing and records nothing.
  if (!session) return;
  // The entry belongs in the log of the folder the person signed in to.
  const fs::path folder = session->folder.empty() ? data_folder : session->folder;
  record_session_activity(folder, *session, "signout", "", Json{{"reason", reason}});
  wipe_session(session);
}

CommandResult vault_unlock_command(Platform& platform, std::string_view person,
                                   std::string_view password) {
  auto profile = vault_unlock(platform, resolve_data_folder(platform), person, password);
  if (!profile) return std::unexpected(profile.error());
  return Reply::of_json(std::move(*profile));
}

CommandResult vault_lock_command(Platform& platform, const std::optional<std::string>& reason) {
  // A missing reason is recorded as empty text.
  vault_lock(resolve_data_folder(platform), reason.value_or(""));
  return Reply::null();
}

}  // namespace lw
