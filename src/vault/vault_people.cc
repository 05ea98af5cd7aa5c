/*
 * Runs the account and settings operations of a protected folder on its "vault.json" document.
 * Admin changes start from admin_footing, which gathers the session, the folder lock and the
 * parsed document; the operation then checks its input, edits the document in memory and writes it
 * through resign_and_write_vault or rotate_keys. Changing one's own password takes a separate path
 * that needs no admin rights and no new signature. Session fields are updated and activity is
 * recorded after the write, so both follow what the file holds. The functions ending in `_command`
 * resolve the data folder and turn the outcome into a command reply.
 */
#include "vault/vault_people.h"

#include <algorithm>
#include <set>

#include "main/data_folder.h"
#include "main/helpers.h"
#include "main/unicode_text.h"
#include "vault/activity_log.h"
#include "vault/base64.h"
#include "vault/folder_lock.h"
#include "vault/key_ring.h"
#include "vault/key_rotation.h"
#include "vault/person_entry.h"
#include "vault/recovery_key.h"
#include "vault/session_binding.h"
#include "vault/sign_in.h"
#include "vault/signed_in_session.h"
#include "vault/vault_document.h"
#include "vault/vault_grants.h"
#include "vault/vault_status.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// Bounds the search for a free person id, so that it ends with an error instead of looping when
// every draw is taken.
constexpr std::size_t kMaxIdDraws = 8;

// Returns a bare std::unexpected, which converts to whichever std::expected with a string error
// the caller returns; one helper thus serves functions with different value types.
std::unexpected<std::string> fail(std::string_view sentence) {
  return std::unexpected(std::string(sentence));
}

// What an admin command stands on: the admin's session bound to the folder, the folder
// lock, and "vault.json" read under both locks and signed by the admin key the session
// trusts.
struct AdminFooting {
  // Borrowed, not owned: the session is reached under the SessionLock the caller passed in, so the
  // pointer must not be used after that lock is released.
  SignedInSession* session = nullptr;
  // Kept in the footing so that the folder stays locked from reading the document to writing it. A
  // command must therefore keep its footing alive until it has written.
  std::optional<FolderLock> folder_lock;
  Json vault;
};

// The order matters: session and admin role are checked before the folder lock is requested, and
// the document is read only once that lock is held. Reading earlier would let another writer
// change the file in between, and the later write would undo that change.
std::expected<AdminFooting, std::string> admin_footing(SessionLock& lock,
                                                       const fs::path& data_folder) {
  auto session = require_bound_session(lock, data_folder);
  if (!session) return std::unexpected(session.error());
  if (auto admin = require_admin(**session); !admin) return std::unexpected(admin.error());
  AdminFooting footing;
  footing.session = *session;
  auto folder_lock = FolderLock::acquire(data_folder);
  if (!folder_lock) return std::unexpected(folder_lock.error());
  footing.folder_lock.emplace(std::move(*folder_lock));
  auto vault = read_vault_as_admin(data_folder, footing.session->role, footing.session->keys);
  if (!vault) return std::unexpected(vault.error());
  footing.vault = std::move(*vault);
  return footing;
}

// The vault's `kdf` read with its defaults.
KdfParams vault_kdf(const Json& vault) {
  // A document without `kdf` passes a null value on, which leaves read_kdf_params to fill in the
  // defaults.
  const auto kdf = vault.find("kdf");
  return read_kdf_params(kdf == vault.end() ? Json() : *kdf);
}

// The match is exact, including case. It has to come before a role is stored, because build_grants
// hands the signing keys to every role other than "viewer": a misspelt "Viewer" would receive
// them.
bool is_known_role(std::string_view role) {
  return role == "admin" || role == "editor" || role == "viewer";
}

// Issuers as they are stored for a role: "all" for an admin or when "all" was given; the
// given texts that name issuers of the vault, in the given order; else none.
Json stored_issuers(std::string_view role, const Json& given, const Json& vault) {
  // What was given is ignored for an admin, so even an empty list is stored as "all".
  if (role == "admin") return "all";
  if (given.is_string() && given.get_ref<const std::string&>() == "all") return "all";
  Json ids = Json::array();
  if (!given.is_array()) return ids;
  // Ids are checked against the vault's own list and the order given is kept: with vault issuers
  // a, b, c and given c, x, a the result is c, a. An id given twice is stored twice, and entries
  // that are not text are dropped.
  std::set<std::string, std::less<>> known;
  for (const Json& id : get_array_field(vault, "issuers")) {
    if (id.is_string()) known.insert(id.get<std::string>());
  }
  for (const Json& id : given) {
    if (id.is_string() && known.contains(id.get_ref<const std::string&>())) ids.push_back(id);
  }
  return ids;
}

// The entry of `people` with that id; null when there is none.
Json* find_person(Json& vault, std::string_view id) {
  // The result points into `vault`, so it goes stale once `people` is changed in size or the
  // document is replaced. With duplicate ids the first entry is returned.
  const auto people = vault.find("people");
  if (people == vault.end() || !people->is_array()) return nullptr;
  for (Json& entry : *people) {
    if (entry.is_object() && get_text_field(entry, "id") == id) return &entry;
  }
  return nullptr;
}

bool person_id_taken(const Json& vault, std::string_view id) {
  for (const Json& entry : get_array_field(vault, "people")) {
    if (get_text_field(entry, "id") == id) return true;
  }
  return false;
}

// A new person id no entry uses yet.
std::expected<std::string, std::string> unused_person_id(Platform& platform, const Json& vault) {
  // Both a failed draw and a free id end the loop at once; only a taken id leads to another draw.
  // If the first id is taken and the second is free, the second is returned; after eight taken ids
  // the search gives up.
  for (std::size_t draw = 0; draw < kMaxIdDraws; ++draw) {
    auto id = new_person_id(platform);
    if (!id || !person_id_taken(vault, *id)) return id;
  }
  return fail("Could not find a free id for the new person.");
}

// Gives null both for a missing member and for an entry that is no object, so a malformed entry
// still yields a complete row in the listing instead of an exception.
Json member_or_null(const Json& entry, const char* key) {
  if (!entry.is_object()) return nullptr;
  const auto found = entry.find(key);
  return found == entry.end() ? Json(nullptr) : *found;
}

// Counts `people` alone. The recovery entry also carries the role "admin" but is stored under
// `recovery`, so it does not count as a remaining admin.
std::size_t count_admins(const Json& vault) {
  std::size_t admins = 0;
  for (const Json& entry : get_array_field(vault, "people")) {
    if (get_text_field(entry, "role") == "admin") ++admins;
  }
  return admins;
}

// Reads the names from the grants actually stored, not from the role, so it reflects what the
// person was really given. Without a `grants` object the list is empty.
std::vector<std::string> held_grant_names(const Json& entry) {
  std::vector<std::string> names;
  const auto grants = entry.find("grants");
  if (grants == entry.end() || !grants->is_object()) return names;
  for (const auto& [name, value] : grants->items()) names.push_back(name);
  return names;
}

CommandResult to_result(std::expected<Json, std::string> answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  return Reply::of_json(std::move(*answer));
}

}  // namespace

// Takes the session lock but no folder lock, since nothing is written here.
std::expected<Json, std::string> vault_people(const fs::path& data_folder) {
  SessionLock lock = lock_session();
  auto session = require_bound_session(lock, data_folder);
  if (!session) return std::unexpected(session.error());
  if (auto admin = require_admin(**session); !admin) return std::unexpected(admin.error());
  auto vault = read_vault(data_folder);
  if (!vault) return std::unexpected(vault.error());
  Json people = Json::array();
  for (const Json& entry : get_array_field(*vault, "people")) {
    // A stored null counts as false too, so `mustChange` differs from the other fields, which pass
    // null through.
    Json must_change = member_or_null(entry, "mustChange");
    people.push_back(Json{{"id", member_or_null(entry, "id")},
                          {"issuers", member_or_null(entry, "issuers")},
                          {"mustChange", must_change.is_null() ? Json(false) : must_change},
                          {"name", member_or_null(entry, "name")},
                          {"rights", member_or_null(entry, "rights")},
                          {"role", member_or_null(entry, "role")}});
  }
  Json rights = Json::array();
  for (const std::string_view right : kRightNames) rights.push_back(right);
  return Json{{"people", std::move(people)},
              {"rights", std::move(rights)},
              {"status", protection_status(data_folder)}};
}

std::expected<void, std::string> vault_set_lock(Platform& platform, const fs::path& data_folder,
                                                std::uint64_t minutes) {
  SessionLock lock = lock_session();
  auto footing = admin_footing(lock, data_folder);
  if (!footing) return std::unexpected(footing.error());
  SignedInSession& session = *footing->session;
  // Asking for 5000 stores 1440, and 0 stays 0. The activity record below keeps the 5000 that was
  // asked for.
  footing->vault["lockMinutes"] = std::min(minutes, kMaxLockMinutes);
  if (auto written = resign_and_write_vault(platform, data_folder, footing->vault, session);
      !written) {
    return written;
  }
  append_activity(platform, data_folder, session, "settings.lock", "", Json{{"minutes", minutes}});
  return {};
}

std::expected<std::string, std::string> vault_add_person(
    Platform& platform, const fs::path& data_folder, std::string_view name, std::string_view role,
    const Json& issuers, const Json& rights, std::string_view password) {
  SessionLock lock = lock_session();
  auto footing = admin_footing(lock, data_folder);
  if (!footing) return std::unexpected(footing.error());
  SignedInSession& session = *footing->session;
  Json& vault = footing->vault;
  if (auto long_enough = check_password_length(password); !long_enough) {
    return std::unexpected(long_enough.error());
  }
  // The trimmed name is what gets checked and stored, so a name made up of white space is refused
  // as empty.
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return fail("Enter a name.");
  if (!is_known_role(role)) return fail("Unknown role.");

  auto id = unused_person_id(platform, vault);
  if (!id) return std::unexpected(id.error());
  // The final `true` marks the password as temporary. The issuers are already filtered here, so
  // the entry holds no id the vault does not know.
  NewPerson person{*id, trimmed, std::string(role), stored_issuers(role, issuers, vault), rights,
                   true};
  auto entry = make_person_entry(platform, person, password, vault_kdf(vault),
                                 session.keys.trusted_admin_key);
  if (!entry) return std::unexpected(entry.error());
  // A missing list is an error and is not created. Up to the write below, all changes are in
  // memory, so returning here leaves the file untouched.
  const auto people = vault.find("people");
  if (people == vault.end() || !people->is_array()) return fail("vault.json is damaged.");
  people->push_back(std::move(*entry));
  if (auto written = resign_and_write_vault(platform, data_folder, vault, session); !written) {
    return std::unexpected(written.error());
  }
  // Records the request and not the stored form: an admin added with an empty issuer list is
  // stored with "all" but logged with the empty list.
  append_activity(platform, data_folder, session, "person.add", name,
                  Json{{"id", *id}, {"issuers", issuers}, {"rights", rights}, {"role", role}});
  return *id;
}

std::expected<void, std::string> vault_reset_password(Platform& platform,
                                                      const fs::path& data_folder,
                                                      std::string_view id,
                                                      std::string_view password,
                                                      std::optional<bool> must_change) {
  SessionLock lock = lock_session();
  auto footing = admin_footing(lock, data_folder);
  if (!footing) return std::unexpected(footing.error());
  SignedInSession& session = *footing->session;
  Json& vault = footing->vault;
  if (auto long_enough = check_password_length(password); !long_enough) {
    return std::unexpected(long_enough.error());
  }
  const KdfParams kdf = vault_kdf(vault);
  // The recovery id is turned away before the lookup, so it gets the same answer as an id that no
  // entry has.
  Json* entry = id == kRecoveryId ? nullptr : find_person(vault, id);
  if (entry == nullptr) return fail("Unknown person.");
  const bool temporary = must_change.value_or(true);

  // The person's current password is not an input, so their old key ring can't be opened here to
  // keep its secret. A new pair takes its place, and whatever was sealed to the old public key has
  // to be sealed again.
  auto keys = generate_box_key_pair(platform);
  if (!keys) return std::unexpected(keys.error());
  // The private media key goes with the person: re-sealed to the new key pair when the
  // escrow copy opens; otherwise signing again gives them a new one.
  std::string own;
  // The old `own` is sealed to the former key pair and must not be kept. If no key is recovered,
  // `own` stays empty, which ensure_own_key treats as missing: it then draws a new key and
  // replaces both `own` and `ownEscrow`.
  if (auto own_key = recover_own_key(*entry, session.keys)) {
    auto sealed = seal_key(platform, keys->public_key, own_key->bytes());
    if (!sealed) return std::unexpected(sealed.error());
    own = std::move(*sealed);
  }
  (*entry)["own"] = own;
  (*entry)["public"] = encode_base64(keys->public_key);
  // Puts the new secret under the new password. It has to belong to the same pair as the `public`
  // set above, or the person could sign in but not open the keys sealed to them.
  if (auto set = set_person_password(platform, *entry, password, kdf, keys->secret,
                                     session.keys.trusted_admin_key);
      !set) {
    return set;
  }
  (*entry)["mustChange"] = temporary;
  // Copied before signing, because refresh_public_and_grants swaps in a rebuilt document and
  // `entry` would then point into the discarded one.
  const std::string target = get_text_field(*entry, "name");
  if (auto written = resign_and_write_vault(platform, data_folder, vault, session); !written) {
    return written;
  }

  // Only now that the vault holds the new key pair does the session take it, so a later
  // password change wraps the secret the vault knows.
  if (id == session.id) {
    // Looked up again, since the earlier pointer may be stale after signing and `own` may have
    // been newly made during it.
    const Json* written_entry = find_person(vault, id);
    session.keys.person_key_pair = std::move(*keys);
    session.must_change = temporary;
    const std::string sealed_own =
        written_entry == nullptr ? std::string() : get_text_field(*written_entry, "own");
    // A failure to open the key is not reported: the new password is already written, so the reset
    // itself has succeeded.
    if (auto opened = open_sealed_key(session.keys.person_key_pair, sealed_own)) {
      if (auto key = key_from_bytes(opened->bytes())) {
        session.keys.own_key.emplace("own:" + session.id, std::move(*key));
      }
    }
  }
  append_activity(platform, data_folder, session, "person.reset", target,
                  Json{{"id", id}, {"temporary", temporary}});
  return {};
}

std::expected<Json, std::string> vault_change_password(Platform& platform,
                                                       const fs::path& data_folder,
                                                       std::string_view current,
                                                       std::string_view password) {
  SessionLock lock = lock_session();
  auto bound = require_bound_session(lock, data_folder);
  if (!bound) return std::unexpected(bound.error());
  SignedInSession& session = **bound;
  // Someone signed in with the recovery key has no entry in `people`, so this check gives them a
  // fitting message before the lookup could answer "Unknown person.".
  if (session.id == kRecoveryId) {
    return fail("The recovery key can't be changed here: create a new one instead.");
  }
  if (auto long_enough = check_password_length(password); !long_enough) {
    return std::unexpected(long_enough.error());
  }
  // Taken before the document is read, so that the whole file written back below contains no
  // outdated entries of other people.
  auto folder_lock = FolderLock::acquire(data_folder);
  if (!folder_lock) return std::unexpected(folder_lock.error());
  auto vault = read_trusted_vault(data_folder, session.keys);
  if (!vault) return std::unexpected(vault.error());
  const KdfParams kdf = vault_kdf(*vault);
  Json* entry = find_person(*vault, session.id);
  if (entry == nullptr) return fail("Unknown person.");

  const auto salt = decode_base64(get_text_field(*entry, "salt"));
  if (!salt) return std::unexpected(salt.error());
  {
    // The current password is proved by use: the key derived from it with the stored salt must
    // open the stored key ring. The ring's content is not needed, and the block drops both it and
    // the derived key before the new password is set.
    auto current_key = derive_password_key(current, byte_span(*salt), kdf);
    if (!current_key) return std::unexpected(current_key.error());
    auto ring = open_key_ring(*current_key, session.id, get_text_field(*entry, "keyring"),
                              "The current password is not right.");
    if (!ring) return std::unexpected(ring.error());
  }
  // The key pair stays the same and only its wrapping changes. The entry's `public` and all grants
  // sealed to it remain valid, which is why a person without admin keys can do this.
  if (auto set = set_person_password(platform, *entry, password, kdf,
                                     session.keys.person_key_pair.secret,
                                     session.keys.trusted_admin_key);
      !set) {
    return std::unexpected(set.error());
  }
  (*entry)["mustChange"] = false;
  // Salt, key ring and mustChange lie outside the signed payload: no new signature needed.
  if (auto written = write_session_vault(data_folder, *vault, session); !written) {
    return std::unexpected(written.error());
  }
  // Cleared only after the write succeeded, so a failed change leaves the session still asking for
  // a new password, and before session_view builds the answer.
  session.must_change = false;
  append_activity(platform, data_folder, session, "password.change", "", Json::object());
  return session_view(session);
}

std::expected<std::string, std::string> vault_new_recovery(Platform& platform,
                                                           const fs::path& data_folder) {
  SessionLock lock = lock_session();
  auto footing = admin_footing(lock, data_folder);
  if (!footing) return std::unexpected(footing.error());
  SignedInSession& session = *footing->session;
  Json& vault = footing->vault;
  auto key = new_recovery_key(platform);
  if (!key) return std::unexpected(key.error());
  // The entry is made from the normalised form, while the caller receives the key text as
  // generated. Sign-in must normalise what is typed in the same way, or the key will not match.
  const SecretBytes normalised = normalise_recovery_key(*key);
  // The role "admin" with issuers "all" makes build_grants give this entry every issuer key and
  // the admin keys. The last value is false because there is no temporary password to replace.
  NewPerson recovery{std::string(kRecoveryId), "Recovery key", "admin", "all", nullptr, false};
  auto entry = make_person_entry(platform, recovery, normalised.view(), vault_kdf(vault),
                                 session.keys.trusted_admin_key);
  if (!entry) return std::unexpected(entry.error());
  // Overwrites the former entry, so the document written below has nothing left that the previous
  // recovery key opens.
  vault["recovery"] = std::move(*entry);
  if (auto written = resign_and_write_vault(platform, data_folder, vault, session); !written) {
    return std::unexpected(written.error());
  }
  append_activity(platform, data_folder, session, "recovery.new", "", Json::object());
  // Handed out only after the write succeeded, so nobody notes down a key the vault does not hold.
  return std::move(*key);
}

std::expected<void, std::string> vault_update_person(Platform& platform,
                                                     const fs::path& data_folder,
                                                     std::string_view id, std::string_view name,
                                                     std::string_view role, const Json& issuers,
                                                     const Json& rights) {
  SessionLock lock = lock_session();
  auto footing = admin_footing(lock, data_folder);
  if (!footing) return std::unexpected(footing.error());
  SignedInSession& session = *footing->session;
  Json& vault = footing->vault;
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return fail("Enter a name.");
  if (!is_known_role(role)) return fail("Unknown role.");
  const Json stored = stored_issuers(role, issuers, vault);
  Json* entry = id == kRecoveryId ? nullptr : find_person(vault, id);
  if (entry == nullptr) return fail("Unknown person.");
  // With two admins the count is 2 and one may be demoted; with one, the change is refused. This
  // runs before the check on one's own role, so a sole admin demoting themselves gets this
  // message.
  if (get_text_field(*entry, "role") == "admin" && role != "admin" && count_admins(vault) == 1) {
    return fail("Make someone else an admin first.");
  }
  if (id == session.id && role != "admin") return fail("You can't take away your own admin role.");

  // What the person held and what the new role and issuers give: the difference is lost.
  const std::vector<std::string> had = held_grant_names(*entry);
  // Works on a copy with the new role and issuers, because grant_names derives the future grants
  // from exactly those two fields.
  Json changed = *entry;
  changed["role"] = role;
  changed["issuers"] = stored;
  const std::vector<std::string> gets = grant_names(changed, session.keys);
  std::vector<std::string> lost;
  // An editor with issuers a and b who becomes a viewer with a alone held shared, issuer:a,
  // issuer:b and signing, and now gets shared and issuer:a. The lost names are issuer:b and
  // signing.
  for (const std::string& name_held : had) {
    if (std::find(gets.begin(), gets.end(), name_held) == gets.end()) lost.push_back(name_held);
  }
  (*entry)["name"] = trimmed;
  (*entry)["role"] = role;
  (*entry)["issuers"] = stored;
  (*entry)["rights"] = role_rights(role, rights);

  // rotate_keys can fail after it has already written the document. Comparing signatures tells
  // whether a write took place, which its result alone does not.
  const std::string signature_before = session.vault_signature;
  // Called even when `lost` is empty: no other call here writes the edited entry to the file.
  auto rotated = rotate_keys(platform, data_folder, session, vault, lost);
  // Once "vault.json" holds the new name, so does the session, whatever followed.
  if (id == session.id && session.vault_signature != signature_before) session.name = trimmed;
  // Checked only after the session's name is settled, so a failure late in the rotation does not
  // leave the session with the old name.
  if (!rotated) return rotated;
  append_activity(platform, data_folder, session, "person.update", name,
                  Json{{"id", id}, {"issuers", issuers}, {"rights", rights}, {"role", role}});
  return {};
}

std::expected<void, std::string> vault_remove_person(Platform& platform,
                                                     const fs::path& data_folder,
                                                     std::string_view id,
                                                     PrivateImageStore* images) {
  SessionLock lock = lock_session();
  if (auto bound = require_bound_session(lock, data_folder); !bound) {
    return std::unexpected(bound.error());
  }
  // Starts as the id, which remains the recorded target when the status lists no name as text for
  // this person.
  std::string target(id);
  const Json status = protection_status(data_folder);
  for (const Json& listed : get_array_field(status, "people")) {
    if (get_text_field(listed, "id") == id && listed["name"].is_string()) {
      target = listed["name"].get<std::string>();
      break;
    }
  }
  // Checks the session again, now together with the admin role, and takes the folder lock;
  // everything from here to the end works on the document read under it.
  auto footing = admin_footing(lock, data_folder);
  if (!footing) return std::unexpected(footing.error());
  SignedInSession& session = *footing->session;
  Json& vault = footing->vault;
  if (id == session.id) return fail("You can't remove yourself.");
  Json* entry = id == kRecoveryId ? nullptr : find_person(vault, id);
  if (entry == nullptr) return fail("Unknown person.");
  // Can apply although removing oneself is refused above: someone signed in with the recovery key
  // is not in `people`, so the single admin there may be another person.
  if (get_text_field(*entry, "role") == "admin" && count_admins(vault) == 1) {
    return fail("Make someone else an admin first.");
  }
  // Copied while the entry still exists; erasing it below leaves `entry` unusable.
  const std::vector<std::string> held = held_grant_names(*entry);

  // Must happen before the entry is dropped, because both sealed copies of the private media key
  // are stored in it. When no key can be recovered, the move is skipped.
  if (auto own_key = recover_own_key(*entry, session.keys)) {
    // Declared outside the choice below so that the reference `store` stays valid whichever store
    // is picked.
    StorePrivateImages media_store;
    PrivateImageStore& store = images != nullptr ? *images : media_store;
    // A failed move returns before the document is written, so the person's entry and sealed keys
    // are still in the file for another attempt.
    if (auto moved = store.move_to_shared(platform, data_folder, session, id, *own_key); !moved) {
      return moved;
    }
  }

  // Indexing creates nothing here, since find_person has already found an entry in this array.
  Json& people = vault["people"];
  // Erasing yields the iterator to the next element, so the loop advances by itself only past
  // entries it keeps. Every entry with this id goes, not just the first.
  for (auto it = people.begin(); it != people.end();) {
    it = get_text_field(*it, "id") == id ? people.erase(it) : it + 1;
  }
  // Passes every grant the person held as lost, "shared" included, as no role remains to keep any
  // of them. This call also writes the document without the entry.
  if (auto rotated = rotate_keys(platform, data_folder, session, vault, held); !rotated) {
    return rotated;
  }
  append_activity(platform, data_folder, session, "person.remove", target, Json{{"id", id}});
  return {};
}

// The data folder is resolved for each call and not cached, so a changed location takes effect
// with the next command.
CommandResult vault_people_command(Platform& platform) {
  return to_result(vault_people(resolve_data_folder(platform)));
}

// Success carries no data, so the reply is null; the error text is passed on unchanged.
CommandResult vault_set_lock_command(Platform& platform, std::uint64_t minutes) {
  auto set = vault_set_lock(platform, resolve_data_folder(platform), minutes);
  if (!set) return std::unexpected(std::move(set.error()));
  return Reply::null();
}

CommandResult vault_add_person_command(Platform& platform, std::string_view name,
                                       std::string_view role, const Json& issuers,
                                       const Json& rights, std::string_view password) {
  auto id = vault_add_person(platform, resolve_data_folder(platform), name, role, issuers, rights,
                             password);
  if (!id) return std::unexpected(std::move(id.error()));
  return Reply::of_json(std::move(*id));
}

CommandResult vault_reset_password_command(Platform& platform, std::string_view id,
                                           std::string_view password,
                                           std::optional<bool> must_change) {
  auto reset =
      vault_reset_password(platform, resolve_data_folder(platform), id, password, must_change);
  if (!reset) return std::unexpected(std::move(reset.error()));
  return Reply::null();
}

CommandResult vault_change_password_command(Platform& platform, std::string_view current,
                                            std::string_view password) {
  return to_result(
      vault_change_password(platform, resolve_data_folder(platform), current, password));
}

CommandResult vault_update_person_command(Platform& platform, std::string_view id,
                                          std::string_view name, std::string_view role,
                                          const Json& issuers, const Json& rights) {
  auto updated =
      vault_update_person(platform, resolve_data_folder(platform), id, name, role, issuers, rights);
  if (!updated) return std::unexpected(std::move(updated.error()));
  return Reply::null();
}

CommandResult vault_remove_person_command(Platform& platform, std::string_view id) {
  auto removed = vault_remove_person(platform, resolve_data_folder(platform), id);
  if (!removed) return std::unexpected(std::move(removed.error()));
  return Reply::null();
}

// The reply carries the recovery key in plain text, as this is the one moment it can be shown to
// the user.
CommandResult vault_new_recovery_command(Platform& platform) {
  auto key = vault_new_recovery(platform, resolve_data_folder(platform));
  if (!key) return std::unexpected(std::move(key.error()));
  return Reply::of_json(std::move(*key));
}

}  // namespace lw
