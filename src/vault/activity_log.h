// The activity log of a protected folder: "log/audit.log", one line per entry. Each entry
// is sealed to the vault's audit key, so only admins read it, and each line carries its
// sequence number and the SHA-256 of the line before it, so removed, reordered or changed
// lines show when the log is checked. The log only grows; it is never rewritten or copied
// into the backups.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/command.h"
#include "main/platform.h"
#include "vault/activity_hook.h"
#include "vault/session_keys.h"
#include "vault/signed_in_session.h"

namespace lw {

using Json = nlohmann::json;

// "log/audit.log" in the data folder.
std::filesystem::path locate_audit_log(const std::filesystem::path& data_folder);

// Appends the entry {action, detail, t (the platform's clock), target, user} sealed to the
// vault's audit key, chained to the last non-blank line within the last 64 KiB of the log.
// With `trusted_admin` (a session's trusted admin key) the vault must carry that key's
// signature. Holds the folder lock while it reads the chain's end and appends, so appends
// of this and other processes never interleave. Fails with the vault's reading and trust
// sentences, the Base64 or key-length sentence of its audit key, the sealing sentences, the
// folder lock's sentences, "The log entry is too long to be written." (a line the next
// append could not read whole), or "Could not write the log: <reason>".
std::expected<void, std::string> append_audit(Platform& platform,
                                              const std::filesystem::path& data_folder,
                                              const Json& user, std::string_view action,
                                              std::string_view target, const Json& detail,
                                              const PublicKey* trusted_admin = nullptr);

// append_audit for the session's person ({"id", "name"}) with the admin key the session
// trusts; a failure is ignored, so no action is ever refused or undone for its entry. Call
// it holding the session lock.
void append_activity(Platform& platform, const std::filesystem::path& data_folder,
                     const SignedInSession& session, std::string_view action,
                     std::string_view target, const Json& detail);

// Takes the session lock and appends the entry with append_activity when someone is signed
// in to this folder; otherwise drops it (a session bound elsewhere is dropped too). Never
// fails.
void append_activity_if_signed_in(Platform& platform, const std::filesystem::path& data_folder,
                                  std::string_view action, std::string_view target,
                                  const Json& detail);

// The ActivityLogReply of a log's bytes: {"entries" (each opened entry with its "seq", in
// file order), "ok" (no problems), "problems" ({"line", "problem", "seq" when the line
// parsed})}, the boxes opened with the audit key and then each retired audit key. Lines
// are numbered from 1 counting blank ones; every fault of the content is a problem, never a
// failure.
Json check_activity_log(std::string_view log_bytes, const SessionKeys& keys);

// The checked log for the session: check_activity_log of "log/audit.log" (a missing file
// is an empty log). Fails with "Only an admin can read the activity log." when the session
// holds no audit key, or "Could not read <path>: <reason>" when the file is there but
// cannot be read. Call it holding the session lock.
std::expected<Json, std::string> read_activity_log(const std::filesystem::path& data_folder,
                                                   const SignedInSession& session);

// Under the session lock: read_activity_log for the person signed in to this folder, or
// "locked: sign in first." (a session bound elsewhere is dropped).
std::expected<Json, std::string> vault_log(const std::filesystem::path& data_folder);

// An entry from the page. Nothing in a plain folder. In a protected one: "Invalid log
// entry." unless the action is 1 to 40 of "a" to "z", "." and "-", the target at most 200
// bytes and the detail's compact JSON at most 2000 bytes (checked before the session lock);
// "locked: sign in first." when nobody is signed in to this folder; else the entry is
// appended for the signed-in person (a failure to write it is ignored).
std::expected<void, std::string> log_event(Platform& platform,
                                           const std::filesystem::path& data_folder,
                                           std::string_view action, std::string_view target,
                                           const Json& detail);

// The command `log_event` in the data folder found afresh: null, or log_event's sentence.
CommandResult log_event_command(Platform& platform, std::string_view action,
                                std::string_view target, const Json& detail);

// The command `vault_log` in the data folder found afresh: the ActivityLogReply, or
// vault_log's sentence.
CommandResult vault_log_command(Platform& platform);

// While it lives, every entry recorded through the activity hook (sign-in, sign-out,
// switching protection on) is appended to this log with random bytes from `platform`;
// when it ends, the writer it replaced is back. The host keeps one for the whole run,
// made right after its Platform, so it ends before the Platform does.
class ActivityLogInstallation {
 public:
  explicit ActivityLogInstallation(Platform& platform);
  ~ActivityLogInstallation();
  ActivityLogInstallation(const ActivityLogInstallation&) = delete;
  ActivityLogInstallation& operator=(const ActivityLogInstallation&) = delete;

 private:
  ActivityWriter previous_;
};

}  // namespace lw
