/*
 * Seals copies of a folder's plain content, writes "vault.json", proves the copies by signing in
 * and reading them back, and only then removes the originals. The workspace is split into scopes,
 * whose names decide which issuer keys are made; the key set, held in memory, serves the sealing
 * steps. The sealing functions hand on the plain bytes they read, which the check compares with
 * what the new session opens. Until "vault.json" exists the folder counts as plain, and a failed
 * check tries to take that file back. vault_setup then logs the switch and installs the checked
 * session.
 */
#include "vault/protection_setup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <set>

#include "main/atomic_write.h"
#include "main/beneath.h"
#include "main/data_folder.h"
#include "main/file_errors.h"
#include "main/file_read.h"
#include "main/helpers.h"
#include "main/json_reader.h"
#include "main/template_store.h"
#include "main/unicode_text.h"
#include "media/media_conversion.h"
#include "vault/activity_hook.h"
#include "vault/base64.h"
#include "vault/canonical_json.h"
#include "vault/folder_lock.h"
#include "vault/key_ring.h"
#include "vault/person_entry.h"
#include "vault/protected_file.h"
#include "vault/protected_template_file.h"
#include "vault/quarantine.h"
#include "vault/protection.h"
#include "vault/recovery_key.h"
#include "vault/sign_in.h"
#include "vault/vault_document.h"
#include "vault/vault_grants.h"
#include "vault/visible_workspace.h"
#include "vault/workspace_split.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkspaceFile = "invoices.json";
// Where the plain workspace is moved for its last comparison before it is deleted.
constexpr const char* kWorkspaceAside = "invoices.json.protecting";
// Ends in a colon and a space because the reason is appended directly.
constexpr const char* kNotSwitchedOn = "Protection was not switched on, your data is unchanged: ";
constexpr const char* kSavedMeanwhile =
    "The workspace was saved while protection was being switched on.";
constexpr std::size_t kWorkspaceIdBytes = 16;
// The folders whose sealed files a switch writes; whatever ".bin" files they hold before
// it belong to no vault the new one knows.
constexpr const char* kSealedFolders[] = {"data", "templates", "media"};
// Lists whose order the comparison ignores; any other list in the workspace must come back in its
// original order.
constexpr const char* kComparedLists[] = {"issuers", "clients", "invoices", "documents",
                                          "persons"};

// The bare std::unexpected converts to std::expected of any value type, so functions with
// different results can all return it.
std::unexpected<std::string> fail(std::string_view sentence) {
  return std::unexpected(std::string(sentence));
}

// Two switches in one process would write over each other's keys and files.
std::mutex& switch_mutex() {
  static std::mutex mutex;
  return mutex;
}

// lstat looks at the entry itself, so a dangling link also counts as taken.
bool name_taken(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// Only A to Z are folded, whatever the locale: "ZIP" equals "zip", while the bytes of non-ASCII
// letters must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The bytes are drawn straight into the string's own buffer, then written as two hex digits each:
// 16 bytes give 32 characters.
std::expected<std::string, std::string> random_hex(Platform& platform, std::size_t bytes) {
  std::string drawn(bytes, '\0');
  auto filled = fill_random(
      platform, std::span(reinterpret_cast<std::uint8_t*>(drawn.data()), drawn.size()));
  if (!filled) return std::unexpected(filled.error());
  return encode_hex(drawn);
}

// What "invoices.json" held when the switch read it.
struct PlainWorkspace {
  // Missing and empty must stay apart: retire_plain_workspace expects a missing file to be still
  // missing, but an empty one to be still there with the same bytes.
  std::optional<std::string> text;  // nothing: there was no file
  Json value;
};

// Gives the file twice: the exact text, kept for the byte comparison before deletion, and the
// parsed value, which is split, sealed and compared after the read-back.
std::expected<PlainWorkspace, std::string> read_plain_workspace(const fs::path& data_folder) {
  const fs::path path = data_folder / kWorkspaceFile;
  PlainWorkspace plain;
  auto text = read_whole_file(path);
  if (text) {
    // Only ENOENT may pass for an empty workspace. Any other error, such as EACCES, ends the
    // switch, since the records in the file would otherwise be missing from the vault.
    plain.text = std::move(*text);
  } else if (text.error() != ENOENT) {
    return std::unexpected(could_not_read(path, text.error()));
  }
  // Not UTF-8 is refused, never read as empty: the file is deleted once protection is on.
  if (plain.text && !is_valid_utf8(*plain.text)) {
    return fail("invoices.json is not valid text, so it can't be protected.");
  }
  // A blank file gets the same empty workspace as a missing one, but its text stays as read: "\n"
  // is still "\n" when retire_plain_workspace compares it.
  if (!plain.text || trim_unicode_white_space(*plain.text).empty()) {
    plain.value = Json{{"clients", Json::array()},
                       {"invoices", Json::array()},
                       {"issuers", Json::array()},
                       {"version", 2}};
    return plain;
  }
  auto value = read_json(*plain.text);
  if (!value) return fail("invoices.json is not valid, so it can't be protected.");
  plain.value = std::move(*value);
  return plain;
}

// Fresh keys for the new folder: the shared key, one per issuer, signing, audit, admin.
std::expected<SessionKeys, std::string> make_folder_keys(Platform& platform,
                                                         const WorkspaceParts& parts) {
  // The signing, audit and admin keys are all set before this returns, which is why build_vault
  // and the sealing functions dereference them without asking.
  SessionKeys keys;
  auto shared = random_key(platform);
  if (!shared) return std::unexpected(shared.error());
  keys.shared_key = std::move(*shared);
  for (const auto& [scope, part] : parts) {
    // "issuer:" has seven characters, so the scope "issuer:ab12" yields a key filed under "ab12".
    // Other scopes get no key of their own here.
    if (!std::string_view(scope).starts_with("issuer:")) continue;
    auto key = random_key(platform);
    if (!key) return std::unexpected(key.error());
    keys.issuer_keys.emplace(scope.substr(7), std::move(*key));
  }
  auto signing = generate_key_pair(platform);
  if (!signing) return std::unexpected(signing.error());
  keys.signing_key = std::move(*signing);
  auto audit = generate_box_key_pair(platform);
  if (!audit) return std::unexpected(audit.error());
  keys.audit_key = std::move(*audit);
  auto admin = generate_key_pair(platform);
  if (!admin) return std::unexpected(admin.error());
  keys.admin_key = std::move(*admin);
  return keys;
}

// The new vault document, grants made and signed; kept in memory until written.
std::expected<Json, std::string> build_vault(Platform& platform, const SessionKeys& keys,
                                             const std::string& admin_id, const std::string& name,
                                             std::string_view password,
                                             std::string_view recovery_key,
                                             const KdfParams& kdf) {
  // One admin key runs through the whole document: its public half goes into both person entries
  // and is the single link of "adminChain", and its private half signs the result.
  const PublicKey& admin_pub = keys.admin_key->public_key;
  auto admin = make_person_entry(platform, {admin_id, name, "admin", "all", nullptr, false},
                                 password, kdf, admin_pub);
  if (!admin) return std::unexpected(admin.error());
  // The recovery key acts as the password of a second admin entry. It is used in its normalised
  // form, so unlocking with it has to normalise the typed text the same way.
  const SecretBytes recovery_password = normalise_recovery_key(recovery_key);
  auto recovery = make_person_entry(
      platform, {std::string(kRecoveryId), "Recovery key", "admin", "all", nullptr, false},
      recovery_password.view(), kdf, admin_pub);
  if (!recovery) return std::unexpected(recovery.error());
  auto workspace_id = random_hex(platform, kWorkspaceIdBytes);
  if (!workspace_id) return std::unexpected(workspace_id.error());

  Json issuers = Json::array();
  for (const auto& [id, key] : keys.issuer_keys) issuers.push_back(id);  // in id order
  // "kdf" has to carry the same parameters the two entries above were made with, or a later
  // sign-in would derive different keys from the right password.
  Json vault{{"adminChain", Json::array({Json{{"pub", encode_base64(admin_pub)}}})},
             {"created", platform.unix_time()},
             {"format", "ledgerwick-vault"},
             {"issuers", std::move(issuers)},
             {"kdf", kdf_params_json(kdf)},
             {"lockMinutes", 15},
             {"people", Json::array({std::move(*admin)})},
             {"recovery", std::move(*recovery)},
             {"version", 1},
             {"workspace", std::move(*workspace_id)}};
  // Grants are filled in before signing, because a signature made earlier would not cover them.
  if (auto granted = refresh_public_and_grants(platform, vault, keys); !granted) {
    return std::unexpected(granted.error());
  }
  sign_vault(vault, *keys.admin_key);
  return vault;
}

// Each user template zip sealed as "templates/<id>.bin". Zips whose name is no template id
// stay plain; of two zips with one id (in different case of ".zip") only the first is
// sealed and the other stays as it is.
std::expected<std::vector<SealedPlainFile>, std::string> seal_templates(
    Platform& platform, const fs::path& data_folder, const SessionKeys& keys) {
  std::vector<SealedPlainFile> sealed;
  std::set<std::string> ids;
  for (const fs::path& zip : files_with_extension(templates_folder(data_folder), "zip")) {
    const std::string id = zip.stem().string();
    // The set remembers ids already taken. The list is sorted by path and "Z" sorts before "z", so
    // of "a.ZIP" and "a.zip" the first is sealed. An invalid id is rejected before it reaches the
    // set.
    if (!is_valid_template_id(id) || !ids.insert(id).second) continue;
    // Read once: the same bytes are sealed and later compared, so a zip edited in between cannot
    // make a good copy look wrong.
    auto bytes = read_file_beneath(data_folder, zip);
    if (!bytes) return std::unexpected(could_not_read(zip, bytes.error()));
    auto file = seal_protected_file(platform, "template", id, "shared", keys.shared_key,
                                    *keys.signing_key, byte_span(*bytes));
    if (!file) return std::unexpected(file.error());
    const fs::path target = build_template_path(data_folder, id);
    if (auto written = atomic_write_beneath(data_folder, target, *file); !written) {
      return std::unexpected(written.error());
    }
    sealed.push_back({id, zip, target, std::move(*bytes)});
  }
  return sealed;
}

// Each plain backup sealed whole to the audit key as "backups/legacy/<name>.sealed". Of
// two backups with one file name (from different folders) only the first is sealed, so
// no sealed copy replaces another; the other stays as it is.
std::expected<std::vector<SealedPlainFile>, std::string> seal_backups(
    Platform& platform, const fs::path& data_folder, const SessionKeys& keys,
    std::vector<std::string>& quarantined) {
  const fs::path backups = data_folder / "backups";
  // The order of this list decides which of two equal names wins: top-level json files, then
  // template zips, then media. "backups/a.json" is thus sealed and "backups/media/a.json" is left.
  std::vector<fs::path> plain = files_with_extension(backups, "json");
  for (const fs::path& zip : files_with_extension(backups / "templates", "zip")) {
    plain.push_back(zip);
  }
  for (const fs::path& media : backup_media_files(data_folder)) plain.push_back(media);

  std::vector<SealedPlainFile> sealed;
  std::set<std::string> names;
  for (const fs::path& path : plain) {
    const std::string name = path.filename().string();
    if (!names.insert(name).second) continue;
    auto bytes = read_file_beneath(data_folder, path);
    if (!bytes) return std::unexpected(could_not_read(path, bytes.error()));
    // Sealing needs just the public half of the audit key; the private half is needed to open the
    // box, which verify_protected_copy does with the key the new session holds.
    auto box = seal_to_public_key(platform, keys.audit_key->public_key, byte_span(*bytes));
    if (!box) return fail("Could not encrypt a backup.");
    const fs::path target = backups / "legacy" / (name + ".sealed");
    // One sealed for an earlier vault's audit key opens only with that key: never replaced.
    std::error_code status_error;
    // symlink_status does not follow links, so neither a missing target nor a link counts as a
    // regular file, and neither is moved.
    if (fs::is_regular_file(fs::symlink_status(target, status_error))) {
      auto moved = move_to_quarantine(data_folder, target);
      if (!moved) {
        return std::unexpected("Could not move " + path_text(target) +
                               " aside, so protection was not switched on.");
      }
      // Added to the caller's list, which already names the files moved out of the sealed folders,
      // so the person gets one complete account.
      quarantined.push_back(std::move(*moved));
    }
    if (auto written = atomic_write_beneath(data_folder, target, *box); !written) {
      return std::unexpected(written.error());
    }
    sealed.push_back({"", path, target, std::move(*bytes)});
  }
  return sealed;
}

// Takes the plain workspace out of the way, but only when it still holds what was
// protected: a save that landed meanwhile is put back and stops the switch. Moving it
// aside first means a save arriving during the comparison writes a new file, never lost.
std::expected<void, std::string> retire_plain_workspace(const fs::path& data_folder,
                                                        const std::optional<std::string>& read) {
  const fs::path path = data_folder / kWorkspaceFile;
  if (!read) {
    // A file that has appeared since the read holds records the vault has never seen.
    if (name_taken(path)) return fail(kSavedMeanwhile);
    return {};
  }
  const fs::path aside = data_folder / kWorkspaceAside;
  std::error_code ec;
  fs::rename(path, aside, ec);
  // A workspace that has vanished since the read counts as changed too, since someone else is
  // evidently working on the folder.
  if (ec == std::errc::no_such_file_or_directory) return fail(kSavedMeanwhile);
  if (ec) return std::unexpected("Could not delete " + path_text(path) + ": " + ec.message());
  const auto now = read_whole_file(aside);
  // The comparison is by bytes, not by meaning: the same records saved with other spacing stop the
  // switch as well, and so does a moved file that can't be read.
  if (!now || *now != *read) {
    // Put back only while the name is free, because a rename would replace a still newer save. In
    // that case the older text stays under "invoices.json.protecting".
    if (!name_taken(path)) fs::rename(aside, path, ec);
    return fail(kSavedMeanwhile);
  }
  fs::remove(aside, ec);
  return {};
}

// Deletes "vault.json" again after a failed check; the folder is then plain as before. Only
// the document this switch wrote is removed: one that differs came from elsewhere and is
// not this switch's to take back.
std::unexpected<std::string> switch_back(const fs::path& data_folder, const std::string& written,
                                         const std::string& why) {
  const auto now = read_whole_file(vault_path(data_folder));
  if (!now || *now != written) return std::unexpected(kNotSwitchedOn + why);
  std::error_code ec;
  fs::remove(vault_path(data_folder), ec);
  // While "vault.json" remains, is_protected keeps answering true, so this sentence must not open
  // with the promise that protection is off.
  if (ec) {
    return std::unexpected("Protection could not be checked, and vault.json could not be "
                           "removed again (" + ec.message() + "): " + why);
  }
  return std::unexpected(kNotSwitchedOn + why);
}

// Moves aside every sealed file already in the folders the switch writes: they were sealed
// for a vault that is gone (a deleted "vault.json" may still come back from a backup), and
// the new files must never replace them. Gives the new paths, relative to the data folder.
std::expected<std::vector<std::string>, std::string> quarantine_foreign_sealed_files(
    const fs::path& data_folder) {
  std::vector<std::string> moved;
  for (const char* folder : kSealedFolders) {
    for (const fs::path& file : collect_bin_files(data_folder / folder)) {
      auto target = move_to_quarantine(data_folder, file);
      // Stops at the first file that won't move, because a later write could replace it. Files
      // moved before it stay in quarantine.
      if (!target) {
        return std::unexpected("Could not move " + path_text(file) +
                               " aside, so protection was not switched on.");
      }
      moved.push_back(std::move(*target));
    }
  }
  return moved;
}

// Used once the vault has been checked and is in force, so a file that can't be deleted no longer
// turns the switch into a failure.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

// Splitting by issuer and merging again may reorder records, so order must not count. Clients "b",
// "a" with version 2 and clients "a", "b" with no version give the same text.
std::string comparison_form(const Json& workspace) {
  Json form = workspace.is_object() ? workspace : Json::object();
  form.erase("version");
  for (const char* list : kComparedLists) {
    const auto records = get_array_field(form, list);
    std::vector<Json> sorted(records.begin(), records.end());
    // Stable, so records sharing an id are still compared in their given order; swapping two of
    // them shows up as a difference.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) {
      return get_text_field(a, "id") < get_text_field(b, "id");
    });
    // Writes the list even when it was missing, so a workspace without "persons" equals one with
    // an empty "persons".
    form[list] = Json(std::move(sorted));
  }
  return canonical_json(form);
}

std::vector<fs::path> files_with_extension(const fs::path& folder, std::string_view extension) {
  std::vector<fs::path> found;
  std::error_code ec;
  // The error_code forms don't throw. An error midway ends the loop, and the files found until
  // then are still returned.
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code status_error;
    const fs::file_status status = it->symlink_status(status_error);
    if (status_error || !fs::is_regular_file(status)) continue;
    const std::string found_extension = it->path().extension().string();
    // extension() includes the dot, so ".zip" with 4 characters is matched against "zip" with 3.
    // The length test must come first: for a name without extension, substr(1) on an empty view
    // would throw.
    if (found_extension.size() == extension.size() + 1 &&
        equals_ignoring_ascii_case(std::string_view(found_extension).substr(1), extension)) {
      found.push_back(it->path());
    }
  }
  // Directory order is unspecified; sorting makes the choice between duplicate names the same on
  // every run.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<fs::path> backup_media_files(const fs::path& data_folder) {
  const fs::path folder = data_folder / "backups" / "media";
  std::vector<fs::path> files;
  for (const char* extension : {"json", "png", "jpg", "gif", "webp", "svg"}) {
    // Sorted within one extension only, so "b.json" comes before "a.png".
    for (fs::path& file : files_with_extension(folder, extension)) files.push_back(std::move(file));
  }
  return files;
}

std::expected<SignedInSession, std::string> verify_protected_copy(
    Platform& platform, const fs::path& data_folder, std::string_view admin_id,
    std::string_view password, const Json& workspace, const std::vector<SealedPlainFile>& templates,
    const MediaConversion& media, const std::vector<SealedPlainFile>& backups,
    MediaLibraryProtection& media_library) {
  // Signs in from the written "vault.json" with the password, not with the keys still in memory,
  // so a mistake in the key rings or grants shows up here while the plain files still exist.
  auto session = sign_in(platform, data_folder, admin_id, password);
  if (!session) return session;

  auto text = assemble_visible_workspace(data_folder, session->keys);
  if (!text) return std::unexpected(text.error());
  auto merged = read_json(*text);
  // Both sides go through comparison_form; comparing the texts directly would fail on mere
  // differences in layout or record order.
  if (!merged || comparison_form(*merged) != comparison_form(workspace)) {
    return fail("The encrypted data didn't match the original.");
  }
  for (const SealedPlainFile& sealed : templates) {
    auto zip = read_template_file(data_folder, session->keys, sealed.id);
    if (!zip) return std::unexpected(zip.error());
    if (*zip != sealed.bytes) return fail("An encrypted template didn't match the original.");
  }
  for (const ConvertedImage& image : media.images) {
    // Has to be the same library object that did the converting, since a caller may pass in its
    // own through the options.
    auto bytes = media_library.read_back(data_folder, *session, image);
    if (!bytes) return std::unexpected(bytes.error());
    if (*bytes != image.bytes) return fail("An encrypted image didn't match the original.");
  }
  for (const SealedPlainFile& sealed : backups) {
    const auto box = read_file_beneath(data_folder, sealed.sealed);
    if (!box) return std::unexpected(could_not_read(sealed.sealed, box.error()));
    // The audit key is optional in a session. Without it no backup can be opened, so its absence
    // counts as a mismatch and is ruled out before the dereference below.
    if (!session->keys.audit_key) return fail("An encrypted backup didn't match the original.");
    const auto opened = open_sealed_box(*session->keys.audit_key, byte_span(*box));
    if (!opened || opened->view() != sealed.bytes) {
      return fail("An encrypted backup didn't match the original.");
    }
  }
  return session;
}

std::expected<ProtectionSwitchedOn, std::string> switch_protection_on(
    Platform& platform, const fs::path& data_folder, std::string_view name,
    std::string_view password, const SetupOptions& options) {
  std::lock_guard one_at_a_time(switch_mutex());
  // A quick refusal before any waiting; the answer is asked for again once the folder lock is
  // held.
  if (is_protected(data_folder)) return fail("This data folder is already protected.");
  const std::string trimmed_name(trim_unicode_white_space(name));
  if (trimmed_name.empty()) return fail("Enter your name.");
  if (auto long_enough = check_password_length(password); !long_enough) {
    return std::unexpected(long_enough.error());
  }
  // Held from the first read to the last deletion: a second process switching the same
  // folder on waits, then finds it protected and changes nothing; a plain save waits too.
  auto folder_lock = FolderLock::acquire(data_folder);
  if (!folder_lock) return std::unexpected(folder_lock.error());
  // The first answer may be out of date after waiting for the lock, so this one decides.
  if (is_protected(data_folder)) {
    // Both parts are character pointers, so one has to become a std::string before + can join
    // them.
    return std::unexpected(std::string(kNotSwitchedOn) + "This data folder is already protected.");
  }
  auto plain = read_plain_workspace(data_folder);
  if (!plain) return std::unexpected(plain.error());
  auto parts = split_by_issuer(plain->value);
  if (!parts) return std::unexpected(parts.error());

  // Keys, ids and the signed vault are all made in memory first, so a failure here comes before
  // any sealed file is written or moved.
  auto keys = make_folder_keys(platform, *parts);
  if (!keys) return std::unexpected(keys.error());
  auto recovery_key = new_recovery_key(platform);
  if (!recovery_key) return std::unexpected(recovery_key.error());
  auto admin_id = new_person_id(platform);
  if (!admin_id) return std::unexpected(admin_id.error());
  auto vault = build_vault(platform, *keys, *admin_id, trimmed_name, password, *recovery_key,
                           options.kdf);
  if (!vault) return std::unexpected(vault.error());

  // Must run before the first sealed file is written: it takes every ".bin" file in those folders
  // and would carry off the new ones too.
  auto quarantined = quarantine_foreign_sealed_files(data_folder);
  if (!quarantined) return std::unexpected(quarantined.error());
  for (const auto& [scope, part] : *parts) {
    if (auto written = write_data_file(platform, data_folder, scope, part, *keys); !written) {
      return std::unexpected(written.error());
    }
  }
  auto templates = seal_templates(platform, data_folder, *keys);
  if (!templates) return std::unexpected(templates.error());
  auto backups = seal_backups(platform, data_folder, *keys, *quarantined);
  if (!backups) return std::unexpected(backups.error());
  StoreMediaLibrary store_media_library;
  // The default library is a local of this function because the reference is used again for the
  // read-back below.
  MediaLibraryProtection& media_library =
      options.media != nullptr ? *options.media : store_media_library;
  auto media = media_library.protect(platform, data_folder, keys->shared_key, *keys->signing_key);
  if (!media) return std::unexpected(media.error());

  // switch_back compares the file with this text byte for byte, so it must be exactly what
  // write_vault stores; otherwise the vault would be left in place after a failed check.
  const std::string vault_text = vault_file_text(*vault);
  // From here on is_protected answers true. That is why the vault comes after all sealed copies:
  // an interruption earlier leaves a folder that still works as a plain one.
  if (auto written = write_vault(data_folder, *vault); !written) {
    return std::unexpected(written.error());
  }
  auto session = verify_protected_copy(platform, data_folder, *admin_id, password, plain->value,
                                       *templates, *media, *backups, media_library);
  if (!session) return switch_back(data_folder, vault_text, session.error());
  // The workspace goes first, as its removal can still fail and be answered by switch_back. The
  // deletions below can't be undone, so they wait until nothing can stop the switch.
  if (auto retired = retire_plain_workspace(data_folder, plain->text); !retired) {
    return switch_back(data_folder, vault_text, retired.error());
  }

  // A leftover temporary file from a plain save may still hold workspace text.
  remove_quietly(temporary_path(data_folder / kWorkspaceFile, TempName::AppendTmp));
  // Works from the sealed lists, not from the folders, so a zip or backup that was skipped for its
  // name has no sealed copy and is kept.
  for (const SealedPlainFile& sealed : *templates) remove_quietly(sealed.plain);
  for (const SealedPlainFile& sealed : *backups) remove_quietly(sealed.plain);
  for (const fs::path& file : media->plain_files) remove_quietly(file);
  return ProtectionSwitchedOn{std::move(*session), std::move(*recovery_key),
                              std::move(*quarantined)};
}

std::expected<Json, std::string> vault_setup(Platform& platform, const fs::path& data_folder,
                                             std::string_view name, std::string_view password,
                                             const SetupOptions& options) {
  std::error_code ec;
  fs::create_directories(data_folder, ec);
  // create_directories also returns false for a folder that already exists, so the error code
  // alone tells a failure.
  if (ec) return std::unexpected(could_not_create(data_folder, ec));
  auto switched = switch_protection_on(platform, data_folder, name, password, options);
  if (!switched) return std::unexpected(switched.error());
  Json detail = Json::object();
  if (!switched->quarantined.empty()) detail["quarantined"] = switched->quarantined;
  record_session_activity(data_folder, switched->session, "vault.setup", "", detail);
  Json answer{{"code", std::move(switched->recovery_key)},
              {"profile", session_view(switched->session)}};
  // Moved only now, because the activity entry above still needed the list. With nothing
  // quarantined the key is left out of the answer.
  if (!switched->quarantined.empty()) answer["quarantined"] = std::move(detail["quarantined"]);
  // Last, because installing moves the session away, and both the activity entry and the profile
  // read it.
  lock_session().install(std::move(switched->session));
  return answer;
}

// Passes no options, so the default password cost and the media store's own conversion apply.
CommandResult vault_setup_command(Platform& platform, std::string_view name,
                                  std::string_view password) {
  auto answer = vault_setup(platform, resolve_data_folder(platform), name, password);
  if (!answer) return std::unexpected(answer.error());
  return Reply::of_json(std::move(*answer));
}

}  // namespace lw
