/*
 * Stores templates as sealed files in a protected folder and lists, reads, replaces and deletes
 * them for the signed-in person. Listing and reading need only a bound session, while both changes
 * go through one shared opening step that checks the right, takes the folder lock and keeps the
 * day's backup. Locks are taken in the order session, then folder, and stay held until the
 * activity entry is appended. A template is sealed under the "shared" scope and opened again with
 * signing keys collected from the vault.
 */
#include "vault/protected_template_file.h"

#include <cerrno>

#include "main/atomic_write.h"
#include "main/beneath.h"
#include "main/file_errors.h"
#include "main/helpers.h"
#include "main/template_store.h"
#include "media/media_sealing.h"
#include "vault/activity_log.h"
#include "vault/folder_lock.h"
#include "vault/protected_file.h"
#include "vault/session_binding.h"
#include "vault/vault_document.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

constexpr const char* kInvalidId = "Invalid template id.";
constexpr const char* kNoTemplateRight = "You don't have the right to change templates.";

// The largest sealed template file: a 50 MiB zip in Base64 with the envelope around it.
std::size_t sealed_template_limit() { return sealed_size_limit(kMaxTemplateZipBytes); }

}  // namespace

// Puts the id into the path as it stands, so "offer" becomes "offer.bin" in the templates folder.
// It checks nothing itself: an id must have passed is_valid_template_id before the path is used.
fs::path build_template_path(const fs::path& data_folder, std::string_view id) {
  return templates_folder(data_folder) / (std::string(id) + ".bin");
}

// A listing that fails comes back as an empty list, so a caller cannot tell it from a folder
// without templates.
std::vector<std::string> list_protected_templates(const fs::path& data_folder) {
  return list_template_files(data_folder, ".bin").value_or(std::vector<std::string>{});
}

// Works from the outside in: id, vault, file bytes, envelope, each step returning its own error.
// It takes no lock itself; read_template_protected calls it with the session lock held.
std::expected<std::string, std::string> read_template_file(const fs::path& data_folder,
                                                           const SessionKeys& keys,
                                                           std::string_view id) {
  if (!is_valid_template_id(id)) return std::unexpected(std::string(kInvalidId));
  // The signing keys are trusted only from a vault the session's admin key signed.
  const auto vault = read_trusted_vault(data_folder, keys);
  if (!vault) return std::unexpected(vault.error());
  const fs::path path = build_template_path(data_folder, id);
  const auto bytes = read_file_beneath(data_folder, path, sealed_template_limit());
  if (!bytes) return std::unexpected(could_not_read(path, bytes.error()));
  const auto file = parse_protected_file(*bytes, kTemplateFileName);
  if (!file) return std::unexpected(file.error());
  const auto signing_keys = collect_signing_keys(*vault);
  if (!signing_keys) return std::unexpected(signing_keys.error());
  // The kind "template" and the id must match what save_template_protected gives to
  // seal_protected_file; change them in both places or not at all.
  const auto zip = open_envelope(*file, "template", id, keys, *signing_keys, kTemplateFileName);
  if (!zip) return std::unexpected(zip.error());
  // Copies the bytes out, because `zip` and the view into it end with this function.
  return std::string(zip->view());
}

// The id is tested first, so a malformed one gets the id error even from a person without the
// right. After that both conditions must hold: being able to write and having "manageTemplates".
std::expected<void, std::string> require_template_right(const SignedInSession& session,
                                                        std::string_view id) {
  if (!is_valid_template_id(id)) return std::unexpected(std::string(kInvalidId));
  if (!can_write(session) || !has_right(session, "manageTemplates")) {
    return std::unexpected(std::string(kNoTemplateRight));
  }
  return {};
}

// Returns nothing, so a change goes ahead whether or not a copy was made. With id "offer" and a
// sanitised day "d1" the copy is "offer-d1.bin" under "backups/templates".
void backup_template_file(const fs::path& data_folder, std::string_view id,
                          std::string_view day) {
  const std::string kept_day = sanitize_day(day);
  // An empty day would give every backup of a template the same name, so no copy is made then.
  if (kept_day.empty() || !is_valid_template_id(id)) return;
  const fs::path target = data_folder / "backups" / "templates" /
                          (std::string(id) + "-" + kept_day + ".bin");
  keep_first_copy(data_folder, build_template_path(data_folder, id), target,
                  sealed_template_limit());
}

// Gives ids without opening a single file, so neither the vault nor the session's keys are used.
std::expected<std::vector<std::string>, std::string> list_templates_protected(
    const fs::path& data_folder) {
  SessionLock lock = lock_session();
  auto session = require_bound_session(lock, data_folder);
  if (!session) return std::unexpected(session.error());
  return list_protected_templates(data_folder);
}

std::expected<std::string, std::string> read_template_protected(const fs::path& data_folder,
                                                                std::string_view id) {
  // A malformed id is refused before waiting for the session lock. read_template_file repeats the
  // test for callers that reach it directly.
  if (!is_valid_template_id(id)) return std::unexpected(std::string(kInvalidId));
  SessionLock lock = lock_session();
  auto session = require_bound_session(lock, data_folder);
  if (!session) return std::unexpected(session.error());
  return read_template_file(data_folder, (*session)->keys, id);
}

namespace {
// A template change under way: the bound session with the right to change templates and
// the folder's lock, both held until it is dropped, and the file as it was kept for the day.
struct TemplateChange {
  // Members are destroyed in reverse order, so the folder lock is released before the session
  // lock. Keep `lock` first, and use `session` only while this object lives.
  SessionLock lock;
  const SignedInSession* session = nullptr;
  FolderLock folder_lock;
};

// The order matters: the right is checked before the folder is locked, so a refused person leaves
// no backup behind, and the backup is taken under the lock before the caller changes the file. On
// an early return the locks taken so far are released by their destructors.
std::expected<TemplateChange, std::string> begin_template_change(const fs::path& data_folder,
                                                                 std::string_view id,
                                                                 std::string_view day) {
  SessionLock lock = lock_session();
  auto bound = require_bound_session(lock, data_folder);
  if (!bound) return std::unexpected(bound.error());
  const SignedInSession* session = *bound;
  if (auto allowed = require_template_right(*session, id); !allowed) {
    return std::unexpected(allowed.error());
  }
  auto folder_lock = FolderLock::acquire(data_folder);
  if (!folder_lock) return std::unexpected(folder_lock.error());
  backup_template_file(data_folder, id, day);
  return TemplateChange{std::move(lock), session, std::move(*folder_lock)};
}

}  // namespace

std::expected<void, std::string> save_template_protected(Platform& platform,
                                                         const fs::path& data_folder,
                                                         std::string_view id,
                                                         std::string_view zip,
                                                         std::string_view day) {
  // Id and content are checked before any lock is taken or backup made.
  if (auto checked = check_template_upload(id, zip); !checked) return checked;
  auto change = begin_template_change(data_folder, id, day);
  if (!change) return std::unexpected(change.error());
  const SignedInSession& session = *change->session;
  // Every session holds the shared key; during an unfinished rotation its pending key is
  // used and the file is signed with the next signing key, so it opens once that is done.
  const SecretKey* data_key = pick_write_key(session.keys, "shared");
  const SigningKeyPair* signing_key = pick_signing_key(session.keys);
  // Without either key nothing can be sealed, and the person gets the same sentence as for a
  // missing right. The stored template is still untouched here.
  if (data_key == nullptr || signing_key == nullptr) return std::unexpected(std::string(kNoTemplateRight));
  // Sealing finishes in memory first, so a failure here leaves the stored file as it was.
  auto sealed = seal_protected_file(platform, "template", id, "shared", *data_key, *signing_key,
                                    byte_span(zip));
  if (!sealed) return std::unexpected(sealed.error());
  if (auto written = atomic_write_beneath(data_folder, build_template_path(data_folder, id),
                                          *sealed, TempName::ReplaceExtension);
      !written) {
    return written;
  }
  // Reached only once the new file is in place, so a failed write leaves no "template.save" entry.
  append_activity(platform, data_folder, session, "template.save", id, Json::object());
  return {};
}

std::expected<void, std::string> delete_template_protected(Platform& platform,
                                                           const fs::path& data_folder,
                                                           std::string_view id,
                                                           std::string_view day) {
  if (!is_valid_template_id(id)) return std::unexpected(std::string(kInvalidId));
  auto change = begin_template_change(data_folder, id, day);
  if (!change) return std::unexpected(change.error());
  // The reference stays good to the end of the function because `change` holds the session lock
  // until then.
  const SignedInSession& session = *change->session;
  const fs::path path = build_template_path(data_folder, id);
  // A file only: a folder standing under the template's name is not ours, and a link there
  // (or on the way) is refused rather than followed.
  if (const int error = remove_file_beneath(data_folder, path); error != 0 && error != ENOENT) {
    return std::unexpected("Could not delete " + path_text(path) + ": " + system_reason(error));
  }
  // Also reached when the file was already gone, as ENOENT counts as success: deleting a missing
  // template succeeds and is logged like any other.
  append_activity(platform, data_folder, session, "template.delete", id, Json::object());
  return {};
}

}  // namespace lw
