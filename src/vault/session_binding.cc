/*
 * Ties a session to a folder and a vault by storing the folder, workspace and signature, then
 * comparing them with the document read afresh from disk at each check. Signatures of replaced
 * vaults gather in one set for the whole process, guarded by its own mutex, and sign_in refuses a
 * document whose signature is in it.
 */
#include "vault/session_binding.h"

#include <mutex>
#include <set>

#include "main/helpers.h"
#include "vault/activity_hook.h"
#include "vault/folder_lock.h"
#include "vault/vault_document.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

std::mutex& replaced_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::set<std::string, std::less<>>& replaced_signatures() {
  static std::set<std::string, std::less<>> signatures;
  return signatures;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  // Compares the paths as text without touching the disk: "a/./b" equals "a/b", but a symlink does
  // not equal its target.
  return a.lexically_normal() == b.lexically_normal();
}

}  // namespace

void note_vault_replaced(std::string_view signature) {
  if (signature.empty()) return;
  std::lock_guard lock(replaced_mutex());
  replaced_signatures().emplace(signature);
}

bool was_vault_replaced(std::string_view signature) {
  if (signature.empty()) return false;
  std::lock_guard lock(replaced_mutex());
  return replaced_signatures().contains(signature);
}

void bind_session(SignedInSession& session, const fs::path& folder, const Json& vault) {
  session.folder = folder;
  session.workspace = get_text_field(vault, "workspace");
  session.vault_signature = get_text_field(vault, "signature");
}

bool is_bound_to(const SignedInSession& session, const fs::path& data_folder) {
  if (session.folder.empty() || !same_folder(session.folder, data_folder)) return false;
  const auto vault = read_vault(data_folder);
  if (!vault) return false;
  return get_text_field(*vault, "workspace") == session.workspace &&
         get_text_field(*vault, "signature") == session.vault_signature;
}

void drop_unbound_session(SessionLock& lock) {
  std::optional<SignedInSession> session = lock.take();
  if (!session) return;
  // Recorded before the wipe, because the entry is made from the session's own fields.
  record_session_activity(session->folder, *session, "signout", "", Json{{"reason", "folder"}});
  wipe_session(session);
}

std::expected<SignedInSession*, std::string> require_bound_session(SessionLock& lock,
                                                                   const fs::path& data_folder) {
  auto session = lock.require_session();
  if (!session) return session;
  if (is_bound_to(**session, data_folder)) return session;
  // This empties the slot, so the pointer in `session` must not be used afterwards.
  drop_unbound_session(lock);
  return std::unexpected(std::string(kLockedMessage));
}

std::expected<void, std::string> refuse_plain_while_signed_in() {
  SessionLock lock = lock_session();
  if (lock.session() == nullptr) return {};
  drop_unbound_session(lock);
  return std::unexpected(std::string(kLockedMessage));
}

std::expected<void, std::string> write_session_vault(const fs::path& data_folder,
                                                     const Json& vault,
                                                     SignedInSession& session) {
  auto folder_lock = FolderLock::acquire(data_folder);
  if (!folder_lock) return std::unexpected(folder_lock.error());
  if (auto written = write_vault(data_folder, vault); !written) return written;
  const std::string signature = get_text_field(vault, "signature");
  if (signature != session.vault_signature) {
    // Noted only once the write has succeeded. Noting it earlier would make sign_in refuse a vault
    // that is still the current one after a failed write.
    note_vault_replaced(session.vault_signature);
    session.vault_signature = signature;
  }
  return {};
}

}  // namespace lw
