/*
 * Holds the signed-in session in one slot, decides what its person may do, and overwrites its keys
 * when it ends. Callers get at the slot through lock_session, whose SessionLock keeps the mutex
 * while they read, install or take a session. When a session leaves through install or take, the
 * listeners run first, while it is still in the slot, and the wipe follows. Questions about rights
 * go through is_admin first, then through the rights object that role_rights fills.
 */
#include "vault/signed_in_session.h"

#include <algorithm>
#include <vector>

#include "vault/protection.h"
#include "vault/session_binding.h"

namespace lw {
namespace {

bool is_editor_default(std::string_view right) {
  return right == "manageClients" || right == "manageMedia" || right == "sendInvoices";
}

// The seed has to be overwritten before the reset, because afterwards the optional no longer gives
// access to it.
void wipe_pair(std::optional<SigningKeyPair>& pair) {
  if (pair) pair->seed.wipe();
  pair.reset();
}

void wipe_pair(std::optional<BoxKeyPair>& pair) {
  if (pair) pair->secret.wipe();
  pair.reset();
}

void wipe_map(std::map<std::string, SecretKey, std::less<>>& keys) {
  // Bound by reference, so the stored keys are overwritten and not copies of them.
  for (auto& [name, key] : keys) key.wipe();
  keys.clear();
}

// Every secret of the keys overwritten now, not whenever the containers free them.
void wipe_keys(SessionKeys& keys) {
  keys.shared_key.wipe();
  wipe_map(keys.issuer_keys);
  wipe_map(keys.next_keys);
  if (keys.own_key) keys.own_key->second.wipe();
  keys.own_key.reset();
  wipe_pair(keys.signing_key);
  wipe_pair(keys.signing_next_key);
  wipe_pair(keys.audit_key);
  wipe_key_pairs(keys.retired_audit_keys);
  wipe_pair(keys.admin_key);
  keys.person_key_pair.secret.wipe();
}

std::mutex& session_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Only lock_session hands this out, together with the held mutex; a direct use elsewhere would
// bypass the locking.
std::optional<SignedInSession>& session_slot() {
  static std::optional<SignedInSession> slot;
  return slot;
}

// Separate from the session mutex, so a listener can be added whether or not the caller holds the
// session lock.
std::mutex& listener_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<void (*)()>& session_end_listeners() {
  static std::vector<void (*)()> listeners;
  return listeners;
}

// Runs a copy of the list after releasing the listener mutex, so a listener may itself add
// listeners without deadlock. The callers still hold the session mutex, which is not recursive, so
// a listener must not call lock_session.
void tell_session_ended() {
  std::vector<void (*)()> listeners;
  {
    std::lock_guard lock(listener_mutex());
    listeners = session_end_listeners();
  }
  for (void (*listener)() : listeners) listener();
}

}  // namespace

// Starts from the role's default and lets a stored boolean override it. For "editor" with
// {"manageMedia": false, "exportData": true, "sendInvoices": "no"}, manageMedia becomes false and
// exportData true, while sendInvoices stays true because a text is not a boolean.
Json role_rights(std::string_view role, const Json& given) {
  Json rights = Json::object();
  for (const std::string_view right : kRightNames) {
    const std::string name(right);
    // Stored values are not consulted here, so a stored false cannot take a right from an admin.
    if (role == "admin") {
      rights[name] = true;
      continue;
    }
    bool value = role == "editor" && is_editor_default(right);
    if (given.is_object()) {
      const auto member = given.find(name);
      if (member != given.end() && member->is_boolean()) value = member->get<bool>();
    }
    rights[name] = value;
  }
  return rights;
}

bool is_admin(const SignedInSession& session) {
  return session.role == "admin" && session.keys.admin_key.has_value();
}

bool can_write(const SignedInSession& session) { return session.keys.signing_key.has_value(); }

bool has_right(const SignedInSession& session, std::string_view right) {
  if (is_admin(session)) return true;
  if (!session.rights.is_object()) return false;
  const auto member = session.rights.find(right);
  return member != session.rights.end() && member->is_boolean() && member->get<bool>();
}

std::expected<void, std::string> require_admin(const SignedInSession& session) {
  if (!is_admin(session)) return std::unexpected(std::string(kOnlyAdminMessage));
  return {};
}

Json session_view(const SignedInSession& session) {
  Json issuers = Json::array();
  // Only the ids go into the view; the keys stay in the session.
  for (const auto& [id, key] : session.keys.issuer_keys) issuers.push_back(id);
  return Json{{"admin", is_admin(session)},
              {"allIssuers", session.all_issuers},
              {"canWrite", can_write(session)},
              {"id", session.id},
              {"issuers", std::move(issuers)},
              {"mustChange", session.must_change},
              {"name", session.name},
              {"rights", session.rights},
              {"role", session.role}};
}

Json build_user_brief(const SignedInSession& session) {
  return Json{{"id", session.id}, {"name", session.name}};
}

void wipe_session(std::optional<SignedInSession>& slot) {
  if (slot) wipe_keys(slot->keys);
  slot.reset();
}

void add_session_end_listener(void (*listener)()) {
  std::lock_guard lock(listener_mutex());
  auto& listeners = session_end_listeners();
  // Compared by function address, which is what makes a second registration of the same function
  // harmless.
  if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) {
    listeners.push_back(listener);
  }
}

std::expected<SignedInSession*, std::string> SessionLock::require_session() {
  SignedInSession* current = session();
  if (current == nullptr) return std::unexpected(std::string(kLockedMessage));
  return current;
}

// The old session is announced and wiped before emplace. With an empty slot no listener runs, so a
// first sign-in does not count as an ending.
void SessionLock::install(SignedInSession&& session) {
  if (slot_->has_value()) tell_session_ended();
  wipe_session(*slot_);
  slot_->emplace(std::move(session));
}

std::optional<SignedInSession> SessionLock::take() {
  std::optional<SignedInSession> taken;
  if (slot_->has_value()) {
    // Told before the move, while the slot still holds the complete session.
    tell_session_ended();
    taken.emplace(std::move(**slot_));
  }
  // The moved-from keys are wiped by their moves; the rest goes with the slot.
  wipe_session(*slot_);
  return taken;
}

SessionLock lock_session() {
  return SessionLock(std::unique_lock<std::mutex>(session_mutex()), session_slot());
}

std::expected<void, std::string> require_folder_right(const std::filesystem::path& data_folder,
                                                      FolderNeed need) {
  // Checked before locking, so a plain folder neither waits for another command nor needs a
  // session.
  if (!is_protected(data_folder)) return {};
  // Held until return because the session pointer below points into the slot. The answer is true
  // only for that moment: a caller that uses the session afterwards must lock and look again.
  SessionLock lock = lock_session();
  auto session = require_bound_session(lock, data_folder);
  if (!session) return std::unexpected(session.error());
  if (need == FolderNeed::Admin) return require_admin(**session);
  // Every need other than Admin ends up here, so a new FolderNeed value would be treated as
  // ExportData until it gets its own branch. Admins pass through has_right.
  if (!has_right(**session, "exportData")) {
    return std::unexpected(std::string(kNoExportRightMessage));
  }
  return {};
}

}  // namespace lw
