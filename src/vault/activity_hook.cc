/*
 * Holds the process's one activity writer behind a mutex and passes entries to it. Both are
 * statics inside functions, made on first use, so a writer can be installed while other statics
 * are still being set up.
 */
#include "vault/activity_hook.h"

#include <mutex>

#include "vault/signed_in_session.h"

namespace lw {
namespace {

std::mutex& writer_mutex() {
  static std::mutex mutex;
  return mutex;
}

ActivityWriter& installed_writer() {
  static ActivityWriter writer;
  return writer;
}

}  // namespace

ActivityWriter set_activity_writer(ActivityWriter writer) {
  std::lock_guard lock(writer_mutex());
  std::swap(installed_writer(), writer);
  return writer;
}

std::expected<void, std::string> record_activity(const std::filesystem::path& data_folder,
                                                 const Json& user, std::string_view action,
                                                 std::string_view target, const Json& detail,
                                                 const PublicKey* trusted_admin) {
  ActivityWriter writer;
  {
    std::lock_guard lock(writer_mutex());
    // The copy is called after the lock is released, so a slow writer holds up no other caller
    // here and may itself record or replace the writer without deadlock.
    writer = installed_writer();
  }
  if (!writer) return std::unexpected(std::string("The activity log is not available."));
  return writer(data_folder, user, action, target, detail, trusted_admin);
}

void record_session_activity(const std::filesystem::path& data_folder,
                             const SignedInSession& session, std::string_view action,
                             std::string_view target, const Json& detail) {
  (void)record_activity(data_folder, build_user_brief(session), action, target, detail,
                        &session.keys.trusted_admin_key);
}

}  // namespace lw
