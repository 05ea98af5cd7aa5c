// A user template in a protected folder: its zip sealed as "templates/<id>.bin", readable by
// everyone who can sign in, changed only by people with the right to change templates.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "main/platform.h"
#include "vault/session_keys.h"
#include "vault/signed_in_session.h"

namespace lw {

// "templates/" + id + ".bin" in the data folder; the id must have passed the id check.
std::filesystem::path build_template_path(const std::filesystem::path& data_folder,
                                          std::string_view id);

// The ids of the protected templates, sorted by bytes: the regular files of "templates"
// named exactly "<valid id>.bin" (never a folder or a link), so every listed id can be read.
// Nothing is opened; a folder that cannot be read gives an empty list.
std::vector<std::string> list_protected_templates(const std::filesystem::path& data_folder);

// The zip bytes of the protected template `id`, opened with the session's keys; only the
// signing keys of the vault the session trusts are accepted. Fails with "Invalid template
// id." (before any disk access), the vault's reading and trust sentences, "Could not read
// <path>: <reason>" (also when it does not exist, or is a link), or "A template is
// damaged.", "A template was changed outside the app, so it is not trusted." or "You don't
// have access to a template.".
std::expected<std::string, std::string> read_template_file(
    const std::filesystem::path& data_folder, const SessionKeys& keys, std::string_view id);

// Nothing when `id` is valid and the session may change templates (a signing key and the
// right manageTemplates; admins hold every right). Else "Invalid template id." or "You
// don't have the right to change templates.".
std::expected<void, std::string> require_template_right(const SignedInSession& session,
                                                        std::string_view id);

// Keeps the day's first state of "templates/<id>.bin", still sealed, as
// "backups/templates/<id>-<day>.bin" (the day cut to its digits and "-", at most 10). An
// empty day, a missing template or an existing copy of that day does nothing; a link is
// never followed; failures are ignored.
void backup_template_file(const std::filesystem::path& data_folder, std::string_view id,
                          std::string_view day);

// The protected branches of the template commands. Each takes the session lock for its whole
// run and answers "locked: sign in first." when nobody is signed in to this folder (a
// session bound elsewhere is dropped); save and delete also hold the folder lock.

// The ids, as list_protected_templates; no right needed.
std::expected<std::vector<std::string>, std::string> list_templates_protected(
    const std::filesystem::path& data_folder);

// The zip, as read_template_file; no right needed.
std::expected<std::string, std::string> read_template_protected(
    const std::filesystem::path& data_folder, std::string_view id);

// Stores the already checked zip as template `id`: the right, the day's backup copy, the zip
// sealed (kind "template", key "shared" with its write key, signed with the next signing key
// during a rotation) and written through a temporary file, then the activity entry
// "template.save". Fails as require_template_right or with the write's sentence, leaving
// the old file and writing no entry.
std::expected<void, std::string> save_template_protected(Platform& platform,
                                                         const std::filesystem::path& data_folder,
                                                         std::string_view id,
                                                         std::string_view zip,
                                                         std::string_view day);

// Removes template `id`: the right, the day's backup copy, the file (a missing one is no
// error; the folder is flushed), then the activity entry "template.delete". Fails as
// require_template_right or with "Could not delete <path>: <reason>".
std::expected<void, std::string> delete_template_protected(
    Platform& platform, const std::filesystem::path& data_folder, std::string_view id,
    std::string_view day);

}  // namespace lw
