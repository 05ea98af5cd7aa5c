// The workspace document a signed-in person sees in a protected folder: the shared data
// file and the files of the issuers whose keys they hold, merged back into one document.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "vault/known_data_files.h"
#include "vault/session_keys.h"

namespace lw {

using Json = nlohmann::json;

// Scope ("shared", "issuer:" + id) -> the content of each data file that was read.
using VisibleDataFiles = std::map<std::string, Json>;

// Reads the shared data file and, for each id of the vault's `issuers` whose key the
// session holds, that issuer's file; a missing file is skipped, an issuer without a key is
// not read at all. Fails with the first sentence of collect_signing_keys or read_data_file.
std::expected<VisibleDataFiles, std::string> read_visible_data_files(
    const std::filesystem::path& data_folder, const Json& vault, const SessionKeys& keys);

// As above, except that a file still known in `known` (the same identity, checked against the
// same signing keys) gives its known content, moved out, without being read. `known` is
// left empty.
std::expected<VisibleDataFiles, std::string> read_visible_data_files(
    const std::filesystem::path& data_folder, const Json& vault, const SessionKeys& keys,
    KnownDataFiles& known);

// The bytes of the vault's signing keys, one after another: what KnownDataFiles::signers
// holds. Fails as collect_signing_keys.
std::expected<std::string, std::string> signers_of(const Json& vault);

// The merged workspace as compact JSON: the shared content, `version` 2, `clients` (an
// empty list when missing), and `issuers`, `invoices`, `documents` and `persons` with the
// shared file's records first and then each issuer's, in the order of the vault's
// `issuers`. The vault must be signed by the admin key the session trusts. Fails with the
// vault's reading or trust sentences, or as read_visible_data_files.
std::expected<std::string, std::string> assemble_visible_workspace(
    const std::filesystem::path& data_folder, const SessionKeys& keys);

}  // namespace lw
