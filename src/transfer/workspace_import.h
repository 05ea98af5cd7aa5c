// Bringing a whole encrypted data folder in from a workspace export. The current workspace
// files are backed up first; the zip's files are unpacked into a staging folder, and only
// then, with a journal on disk naming the backup, are the old files removed and the new ones
// moved in by rename. A failure puts the backed-up files back, and so does the next start
// or import after a crash, guided by the journal.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/command.h"
#include "main/platform.h"
#include "transfer/workspace_backup.h"

namespace lw {

using Json = nlohmann::json;

// The journal and the staging folder of an import in progress, in the data folder.
inline constexpr const char* kImportJournalName = ".import-journal.json";
inline constexpr const char* kImportStagingName = ".import-staging";

// What an import answers.
struct ImportResult {
  std::string backup;        // the backup taken before
  std::size_t files = 0;     // files written
  Json people = Json::array();  // the imported vault's people's names (null where none)

  // {"backup", "files", "people"}.
  Json to_json() const;
};

// Removes the workspace files of `data_folder` and copies back exactly the files `backup`
// recorded. Answers "The import failed and your data was put back: " + failure, or, when
// some file could not be put back, "The import failed and your data could not all be put
// back; it is in " + backup name + ": " + failure (the journal then stays for another try).
std::string roll_back_import(const std::filesystem::path& data_folder,
                             const WorkspaceBackup& backup, std::string_view failure);

// When an import's journal lies in the data folder, puts the files it recorded back and
// removes the journal and the staging folder. Nothing when there is none. Fails with the
// roll-back's sentence when putting back fails, or "An earlier import was interrupted and
// its journal is damaged, so nothing was changed." for an unreadable journal.
std::expected<void, std::string> recover_interrupted_import(const std::filesystem::path& data_folder);

// The import of the zip in `call`'s raw body into `data_folder`, with the header `x-stamp`
// naming the backup. Fails with the rights sentence, "Could not create <folder>: <reason>",
// the recovery's sentence, "Expected file contents.", the zip reader's sentences, "This is
// not an encrypted workspace: it has no vault.json.", "This is not an encrypted workspace:
// its vault.json is not from Ledgerwick.", "This workspace was exported by a newer version
// of Ledgerwick.", the backup's sentences, or the roll-back's.
std::expected<ImportResult, std::string> import_workspace(Platform& platform,
                                                          const std::filesystem::path& data_folder,
                                                          const CommandCall& call);

// import_workspace as a command, in the data folder found afresh.
CommandResult import_workspace_command(Platform& platform, const CommandCall& call);

namespace import_testing {
// Called after each change the import makes on disk (tests stop an import there by
// throwing, as a crash would); an empty function to stop watching.
void set_step_hook(std::function<void()> hook);
}  // namespace import_testing

}  // namespace lw
