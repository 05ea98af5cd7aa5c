/*
 * Runs loading and saving of a protected folder's workspace as two whole commands. Each takes the
 * session lock, then looks up the session bound to the folder, and stops with that error before
 * any data is read. Saving adds the folder lock after the session lock, passes the session on by
 * reference and logs what came back.
 */
#include "vault/protected_store.h"

#include "vault/activity_log.h"
#include "vault/folder_lock.h"
#include "vault/protected_save.h"
#include "vault/session_binding.h"
#include "vault/signed_in_session.h"
#include "vault/visible_workspace.h"

namespace lw {

CommandResult load_protected_data(const std::filesystem::path& data_folder) {
  SessionLock lock = lock_session();
  auto session = require_bound_session(lock, data_folder);
  if (!session) return std::unexpected(session.error());
  auto workspace = assemble_visible_workspace(data_folder, (*session)->keys);
  if (!workspace) return std::unexpected(workspace.error());
  return Reply::of_json(std::move(*workspace));
}

CommandResult save_protected_data(Platform& platform, const std::filesystem::path& data_folder,
                                  std::string_view workspace_text, std::string_view day) {
  SessionLock lock = lock_session();
  auto session = require_bound_session(lock, data_folder);
  if (!session) return std::unexpected(session.error());
  // From reading the stored files to the log entry, no other process writes the folder.
  auto folder_lock = FolderLock::acquire(data_folder);
  if (!folder_lock) return std::unexpected(folder_lock.error());
  auto saved = save_protected_workspace(platform, data_folder, **session, workspace_text, day);
  if (!saved) return std::unexpected(saved.error());
  Json reply = saved->to_json();
  // A save that changed nothing but kept items back is still logged, since `kept` is one of the
  // lists tested.
  if (!saved->empty()) append_activity(platform, data_folder, **session, "data.save", "", reply);
  // The move comes last because the log entry above still reads `reply`.
  return Reply::of_json(std::move(reply));
}

}  // namespace lw
