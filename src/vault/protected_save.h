// Saving the page's workspace into a protected folder: the document is divided into the
// shared data file and one file per issuer, every change is checked against the signed-in
// person's role, issuers and rights, what they may not change is kept as stored (and named
// in the answer), and only the files whose content changed are encrypted, signed and
// written.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/platform.h"
#include "vault/signed_in_session.h"
#include "vault/workspace_split.h"

namespace lw {

using Json = nlohmann::json;

// What a protected save did.
struct SaveDataReply {
  std::vector<std::string> changed;  // scopes whose data file was written, in byte order
  std::vector<std::string> created;  // ids of issuers new with this save, in id order
  std::vector<std::string> removed;  // ids of issuers this save removed, in id order
  std::vector<std::string> kept;     // one text per item the person may not change

  // True when all four lists are empty: nothing happened worth an activity entry.
  bool empty() const;
  // {"changed", "created", "kept", "removed"}. Never fails.
  Json to_json() const;
};

// One record of a list, found by its id: the scope of the part holding it, and a copy.
struct IndexedRecord {
  std::string scope;
  Json record;
};

// The records of `list` ("invoices", "documents", "persons") over every part, by id: a text
// id as it is, any other id (missing included) by its canonical JSON. The first record of
// an id is the one indexed. Never fails.
std::map<std::string, IndexedRecord> index_by_id(const WorkspaceParts& parts,
                                                 std::string_view list);

// Saves `workspace_text` for the session's person; `day` (sanitised) names the folder
// under "backups" that keeps each changed file's first state of the day. Issuers the admin
// adds get a new data key in "vault.json", which is re-signed, and in the session once
// that is written; issuers the admin removes lose theirs and then their file. The vault is
// written before any data file, so no data file is ever sealed under a key the vault does
// not hold. Fails, before writing anything, with "You can only view this data.", "The data
// to save is not valid.", the vault's reading and trust sentences, the data files' reading
// sentences, "An issuer has no id.", "Two issuers have the same id.", "You don't have
// access to these issuers." or "Only an admin can add issuers."; with the vault's writing
// sentences (nothing written, no new key kept); and with the data files' writing
// sentences, the vault and the files written before then staying in place. Call it
// holding the session lock.
std::expected<SaveDataReply, std::string> save_protected_workspace(
    Platform& platform, const std::filesystem::path& data_folder, SignedInSession& session,
    std::string_view workspace_text, std::string_view day);

}  // namespace lw
