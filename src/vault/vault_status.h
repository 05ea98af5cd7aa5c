// What the page learns about protection before anyone signs in.
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "main/command.h"
#include "main/platform.h"

namespace lw {

using Json = nlohmann::json;

// The VaultStatus of a data folder without `signedIn`, read from the files alone; takes no
// lock. Never fails.
Json protection_status(const std::filesystem::path& data_folder);

// The VaultStatus of a data folder: {"protected": false, "signedIn"} in a plain folder;
// {"protected": true, "error", "signedIn"} when "vault.json" cannot be read (the reading
// sentence); otherwise {"lockMinutes" (as stored, 15 when missing), "people" ({"id",
// "name"} per entry of `people`, each as stored or null; the recovery entry is not
// listed), "plainLeftovers" (an "invoices.json" lies beside the vault), "protected": true,
// "signedIn"}. `signedIn` is the Profile of the session in the slot, or null (a session
// bound to another folder or vault is dropped); the files are read without the session
// lock, which is taken only for the slot. Never fails.
Json vault_status(const std::filesystem::path& data_folder);

// The command `vault_status`: vault_status of the data folder found afresh. Never fails.
CommandResult vault_status_command(Platform& platform);

}  // namespace lw
