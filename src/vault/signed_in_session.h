// The person signed in to a protected folder: who they are, what they may do, and the keys
// they unlocked. One process-wide slot holds at most one session behind one mutex; every
// command that reads or changes protected data takes that lock first.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vault/known_data_files.h"
#include "vault/session_keys.h"

namespace lw {

using Json = nlohmann::json;

// The eight rights, in the order they are listed everywhere.
inline constexpr std::array<std::string_view, 8> kRightNames = {
    "deleteInvoices", "editIssued",  "manageClients", "manageIssuers",
    "manageTemplates", "manageMedia", "exportData",    "sendInvoices"};

// The sentence every session-using command answers in a protected folder with nobody
// signed in; the page shows its sign-in screen for any error that begins "locked:".
inline constexpr std::string_view kLockedMessage = "locked: sign in first.";
inline constexpr std::string_view kOnlyAdminMessage = "Only an admin can do that.";
inline constexpr std::string_view kNoExportRightMessage =
    "You don't have the right to export data.";

struct SignedInSession {
  std::string id;    // "p-" + 12 hex digits, or "recovery"
  std::string name;  // as stored in "vault.json"
  std::string role;  // as stored: "admin", "editor" or "viewer"
  Json rights = Json::object();  // role_rights of the role and the stored rights
  bool all_issuers = false;      // the stored `issuers` is "all"
  bool must_change = false;      // a temporary password must be replaced
  SessionKeys keys;
  // What the session is bound to: the data folder it signed in to, that folder's vault
  // `workspace` and the `signature` of the vault it last read or wrote there. A command
  // that finds anything else drops the session (session_binding.h).
  std::filesystem::path folder;
  std::string workspace;
  std::string vault_signature;
  // The data files as this session's last protected save left them (known_data_files.h).
  KnownDataFiles known_files;
};

// The rights object of all eight names: every right true for "admin"; otherwise each
// boolean member of `given` (when it is an object), else the role's default (editors:
// manageClients, manageMedia, sendInvoices; any other role none). Members of `given` that
// are not right names are dropped. Never fails.
Json role_rights(std::string_view role, const Json& given);

// True when the role is exactly "admin" and the session holds the admin key.
bool is_admin(const SignedInSession& session);

// True when the session holds a signing key: editors and admins may write, viewers not.
bool can_write(const SignedInSession& session);

// True for an admin; otherwise true exactly when `rights` holds `right` as the boolean true.
bool has_right(const SignedInSession& session, std::string_view right);

// Nothing for an admin; else "Only an admin can do that.".
std::expected<void, std::string> require_admin(const SignedInSession& session);

// The Profile the page receives: admin, allIssuers, canWrite, id, issuers (the issuers
// whose keys opened, in id order), mustChange, name, rights, role. Never fails.
Json session_view(const SignedInSession& session);

// {"id", "name"} of the session's person: the `user` of the activity entries it writes.
Json build_user_brief(const SignedInSession& session);

// Overwrites every secret of the session with zeros and empties the slot. Never fails.
void wipe_session(std::optional<SignedInSession>& slot);

// Makes `listener` run, with the session lock held, whenever a session leaves the slot
// (taken out, or replaced by another), so what was kept for that session goes with it.
// Listeners stay for the life of the process; adding one twice runs it once.
void add_session_end_listener(void (*listener)());

// Exclusive access to the process-wide slot for as long as this lives. The lock is
// released by the destructor, also while an exception unwinds, so a failed command never
// blocks the next one; the slot stays as that command left it.
class SessionLock {
 public:
  SessionLock(SessionLock&&) = default;
  SessionLock& operator=(SessionLock&&) = default;

  // The session in the slot; null when nobody is signed in.
  SignedInSession* session() { return slot_->has_value() ? &**slot_ : nullptr; }

  // The session in the slot, or "locked: sign in first." when nobody is signed in.
  std::expected<SignedInSession*, std::string> require_session();

  // Puts `session` in the slot; a session already there is wiped first.
  void install(SignedInSession&& session);

  // Takes the session out of the slot (nothing when empty), leaving the slot empty.
  std::optional<SignedInSession> take();

 private:
  friend SessionLock lock_session();
  SessionLock(std::unique_lock<std::mutex> lock, std::optional<SignedInSession>& slot)
      : lock_(std::move(lock)), slot_(&slot) {}

  std::unique_lock<std::mutex> lock_;
  std::optional<SignedInSession>* slot_;
};

// Takes the session mutex, waiting while another command holds it.
SessionLock lock_session();

// What a folder-level command needs of the signed-in person.
enum class FolderNeed { Admin, ExportData };

// Nothing in a plain folder. In a protected one takes the session lock and refuses with
// "locked: sign in first." when nobody is signed in to this folder (a session bound
// elsewhere is dropped), then "Only an admin can do that." or
// "You don't have the right to export data." when the person lacks the need; the lock is
// released before returning.
std::expected<void, std::string> require_folder_right(const std::filesystem::path& data_folder,
                                                      FolderNeed need);

}  // namespace lw
