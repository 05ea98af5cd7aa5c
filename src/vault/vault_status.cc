/*
 * Reports whether a data folder is protected, whom its vault lists, and who is signed in. The
 * files are read first into one JSON object; the session lock is taken afterwards and adds only
 * the signed-in part. A vault that cannot be read becomes an error text inside the reply.
 */
#include "vault/vault_status.h"

#include <sys/stat.h>

#include "main/data_folder.h"
#include "vault/protection.h"
#include "vault/session_binding.h"
#include "vault/signed_in_session.h"
#include "vault/vault_document.h"

namespace lw {
namespace {

// The member `key` of an object as stored; null when missing.
Json member_or_null(const Json& entry, const char* key) {
  if (!entry.is_object()) return nullptr;
  const auto found = entry.find(key);
  return found == entry.end() ? Json(nullptr) : *found;
}

bool name_taken(const std::filesystem::path& path) {
  // lstat does not follow a symbolic link, so a dangling link or a directory of that name also
  // counts; a failed call, whatever its reason, counts as not taken.
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

Json protection_status(const std::filesystem::path& data_folder) {
  Json status = Json::object();
  status["protected"] = is_protected(data_folder);
  if (status["protected"].get<bool>()) {
    auto vault = read_vault(data_folder);
    if (!vault) {
      status["error"] = vault.error();
    } else {
      Json people = Json::array();
      const auto listed = vault->find("people");
      if (listed != vault->end() && listed->is_array()) {
        for (const Json& entry : *listed) {
          people.push_back(
              Json{{"id", member_or_null(entry, "id")}, {"name", member_or_null(entry, "name")}});
        }
      }
      status["people"] = std::move(people);
      status["plainLeftovers"] = name_taken(data_folder / "invoices.json");
      const auto minutes = vault->find("lockMinutes");
      // Only a missing key gives 15; a stored null is passed on as null.
      status["lockMinutes"] = minutes == vault->end() ? Json(15) : *minutes;
    }
  }
  return status;
}

Json vault_status(const std::filesystem::path& data_folder) {
  Json status = protection_status(data_folder);
  SessionLock lock = lock_session();
  const SignedInSession* session = lock.session();
  if (session != nullptr && !is_bound_to(*session, data_folder)) {
    drop_unbound_session(lock);
    // The pointer was obtained before the drop, so it is cleared and `signedIn` becomes null.
    session = nullptr;
  }
  status["signedIn"] = session == nullptr ? Json(nullptr) : session_view(*session);
  return status;
}

CommandResult vault_status_command(Platform& platform) {
  return Reply::of_json(vault_status(resolve_data_folder(platform)));
}

}  // namespace lw
