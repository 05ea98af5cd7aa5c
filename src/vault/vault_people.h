// The people and settings commands of a protected folder: listing people, adding a person
// with a temporary password, giving a person a new password, changing one's own password,
// a new recovery key and the idle-lock time. Each takes the session lock first and holds it
// to the answer; those that change "vault.json" also hold the folder lock from reading it
// to writing it. With nobody signed in to the folder each answers "locked: sign in first.".
// Every check comes before the first write: a refusal changes nothing and records nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/command.h"
#include "main/platform.h"
#include "vault/private_images.h"

namespace lw {

using Json = nlohmann::json;

// The longest idle-lock time that is stored, in minutes (a day).
inline constexpr std::uint64_t kMaxLockMinutes = 1440;

// {"people": {id, issuers, mustChange, name, rights, role} per entry as stored (null when
// missing, mustChange false when missing), "rights": the eight right names, "status": the
// VaultStatus without signedIn}. Admins only ("Only an admin can do that."); "vault.json" is
// read without its signature check.
std::expected<Json, std::string> vault_people(const std::filesystem::path& data_folder);

// Stores the smaller of `minutes` and 1440 as `lockMinutes` (0: never), re-signs and
// writes, and records "settings.lock" with the minutes as asked. Admins only.
std::expected<void, std::string> vault_set_lock(Platform& platform,
                                                const std::filesystem::path& data_folder,
                                                std::uint64_t minutes);

// Adds a person with `password` as a temporary password (mustChange true): name trimmed
// ("Enter a name."), role one of the three ("Unknown role."), issuers "all" for an admin or
// when given, else the given ids the vault knows, in the given order (anything else: none),
// rights through role_rights. Records "person.add" with the name and the issuers and
// rights as given. Gives the new id. Admins only; also "Use at least 8 characters for the
// password." and "vault.json is damaged." (no `people` list).
std::expected<std::string, std::string> vault_add_person(
    Platform& platform, const std::filesystem::path& data_folder, std::string_view name,
    std::string_view role, const Json& issuers, const Json& rights, std::string_view password);

// Gives the person `id` a new key pair and `password` (mustChange as given, true when
// missing), their private media key carried over from its escrow copy when the audit keys
// open it; re-signs and writes; records "person.reset" {id, temporary}. The signed-in
// person resetting their own password keeps working with the new key pair. Admins only;
// "Unknown person." for no such entry or "recovery".
std::expected<void, std::string> vault_reset_password(Platform& platform,
                                                      const std::filesystem::path& data_folder,
                                                      std::string_view id,
                                                      std::string_view password,
                                                      std::optional<bool> must_change);

// The signed-in person replaces their password, `current` proving it: a new salt and key
// ring for the same key pair, mustChange cleared, "vault.json" written without re-signing,
// "password.change" recorded. Gives the Profile. Fails with "The recovery key can't be
// changed here: create a new one instead.", "Use at least 8 characters for the
// password.", the vault's reading and trust sentences, "Unknown person." or "The current
// password is not right.".
std::expected<Json, std::string> vault_change_password(Platform& platform,
                                                       const std::filesystem::path& data_folder,
                                                       std::string_view current,
                                                       std::string_view password);

// Replaces the recovery entry with one for a new recovery key, re-signs and writes, records
// "recovery.new", and gives the key text (shown once, kept nowhere). Admins only.
std::expected<std::string, std::string> vault_new_recovery(
    Platform& platform, const std::filesystem::path& data_folder);

// Changes a person's name, role, issuers and rights by the rules of vault_add_person; the
// keys of grants the person loses are replaced (rotate_keys), which also finishes an earlier
// unfinished rotation. Renaming oneself renames the session. Records "person.update" with
// the name, issuers and rights as given. Admins only; "Unknown person.", "Make someone else
// an admin first." (the only admin demoted), "You can't take away your own admin role.".
std::expected<void, std::string> vault_update_person(
    Platform& platform, const std::filesystem::path& data_folder, std::string_view id,
    std::string_view name, std::string_view role, const Json& issuers, const Json& rights);

// Removes the person `id`: their private images moved into the shared library first
// (`images`; null: the media store), their entry dropped, every key they held replaced and the
// folder encrypted again; records "person.remove" with their name. Admins only; "You can't
// remove yourself.", "Unknown person." (also "recovery"), "Make someone else an admin
// first."; then the image store's, rotation's and writing sentences.
std::expected<void, std::string> vault_remove_person(Platform& platform,
                                                     const std::filesystem::path& data_folder,
                                                     std::string_view id,
                                                     PrivateImageStore* images = nullptr);

// The commands, each in the data folder found afresh.
CommandResult vault_people_command(Platform& platform);
CommandResult vault_set_lock_command(Platform& platform, std::uint64_t minutes);
CommandResult vault_add_person_command(Platform& platform, std::string_view name,
                                       std::string_view role, const Json& issuers,
                                       const Json& rights, std::string_view password);
CommandResult vault_reset_password_command(Platform& platform, std::string_view id,
                                           std::string_view password,
                                           std::optional<bool> must_change);
CommandResult vault_change_password_command(Platform& platform, std::string_view current,
                                            std::string_view password);
CommandResult vault_new_recovery_command(Platform& platform);
CommandResult vault_update_person_command(Platform& platform, std::string_view id,
                                          std::string_view name, std::string_view role,
                                          const Json& issuers, const Json& rights);
CommandResult vault_remove_person_command(Platform& platform, std::string_view id);

}  // namespace lw
