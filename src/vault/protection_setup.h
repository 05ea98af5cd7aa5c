// Switching protection on: a plain data folder becomes a protected one in one step, with
// the person who does it as its first admin, and stays plain when anything fails.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/command.h"
#include "main/platform.h"
#include "vault/media_protection.h"
#include "vault/password_key.h"
#include "vault/signed_in_session.h"

namespace lw {

using Json = nlohmann::json;

// What a switch may be given besides the folder; tests shrink the password cost.
struct SetupOptions {
  // The Argon2id cost written into the new vault and used for its key rings.
  KdfParams kdf{};
  // The media library's conversion; null: the media store's (StoreMediaLibrary).
  MediaLibraryProtection* media = nullptr;
};

// A finished switch: the new admin, signed in by the check, and the recovery key text,
// which is shown once and never stored.
struct ProtectionSwitchedOn {
  SignedInSession session;
  std::string recovery_key;
  // Sealed files found before the switch, moved under "quarantine/" (relative paths).
  std::vector<std::string> quarantined;
};

// A plain file sealed during the switch, with the bytes it held.
struct SealedPlainFile {
  std::string id;                  // a template's id; empty for a backup
  std::filesystem::path plain;     // the plain file, deleted once protection is on
  std::filesystem::path sealed;    // the protected copy
  std::string bytes;               // the plain file's bytes
};

// The canonical JSON text of a workspace for comparison: `version` left out, `issuers`,
// `clients`, `invoices`, `documents` and `persons` as arrays (empty when missing or not
// arrays) sorted by their records' `id` texts (equal ids keep their order), other keys as
// they are; anything but an object counts as an empty one. Never fails.
std::string comparison_form(const Json& workspace);

// The regular files directly in `folder` whose extension is `extension` in any ASCII case,
// sorted by path; links are not followed, and an unreadable folder gives none.
std::vector<std::filesystem::path> files_with_extension(const std::filesystem::path& folder,
                                                        std::string_view extension);

// The plain image and index backups in "backups/media": its "json", "png", "jpg", "gif",
// "webp" and "svg" files, in that order of extensions.
std::vector<std::filesystem::path> backup_media_files(const std::filesystem::path& data_folder);

// Reads everything back as a fresh sign-in of the new admin sees it: the workspace, each
// sealed template, each converted image and each sealed backup must give exactly the plain
// content. Gives that sign-in's session, or the first mismatch: "The encrypted data didn't
// match the original.", "An encrypted template didn't match the original.", "An encrypted
// image didn't match the original.", "An encrypted backup didn't match the original.", or
// the sign-in's or a reader's sentence.
std::expected<SignedInSession, std::string> verify_protected_copy(
    Platform& platform, const std::filesystem::path& data_folder, std::string_view admin_id,
    std::string_view password, const Json& workspace, const std::vector<SealedPlainFile>& templates,
    const MediaConversion& media, const std::vector<SealedPlainFile>& backups,
    MediaLibraryProtection& media_library);

// Protects a plain folder: the vault with `name` as its first admin and the recovery
// entry, the workspace divided into data files, user templates, plain backups (sealed to
// the audit key under "backups/legacy") and the media library encrypted, "vault.json"
// written, everything read back, and only then the plain files deleted. Before
// "vault.json" is written a failure leaves the folder plain (sealed copies written so far
// stay beside the plain files); when the read-back fails, or the plain workspace was saved
// again meanwhile, "vault.json" is deleted again and the answer begins "Protection was not
// switched on, your data is unchanged: ". Other failures: "This data folder is already
// protected.", "Enter your name.", "Use at least 8 characters for the password.",
// "invoices.json is not valid, so it can't be protected.", "invoices.json is not valid
// text, so it can't be protected.", the dividing, reading, sealing ("Could not encrypt a
// backup.") and writing sentences. Only one switch runs at a time in the process, and the
// folder lock is held throughout, so a switch that waited for another process's answers
// "Protection was not switched on, your data is unchanged: This data folder is already
// protected."; "vault.json" is only ever removed again when it still holds what this switch
// wrote. Sealed ".bin" files already under "data", "templates" or "media", and a sealed
// backup in "backups/legacy" of the name a new one takes, are moved under "quarantine/"
// (listed in `quarantined`), so no file sealed for an earlier vault is written over.
std::expected<ProtectionSwitchedOn, std::string> switch_protection_on(
    Platform& platform, const std::filesystem::path& data_folder, std::string_view name,
    std::string_view password, const SetupOptions& options = {});

// The folder is created when missing ("Could not create <path>: <reason>"), protection is
// switched on, "vault.setup" is recorded for the new admin and their session replaces any
// in the slot. Gives {"code": the recovery key text, "profile": the new admin's Profile},
// or a sentence.
std::expected<Json, std::string> vault_setup(Platform& platform,
                                             const std::filesystem::path& data_folder,
                                             std::string_view name, std::string_view password,
                                             const SetupOptions& options = {});

// The command `vault_setup` in the data folder found afresh.
CommandResult vault_setup_command(Platform& platform, std::string_view name,
                                  std::string_view password);

}  // namespace lw
