// The workspace's own files and the full copy of them taken before an import replaces them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "main/command.h"
#include "main/platform.h"

namespace lw {

// The relative paths ("/" between folders) of the workspace files of `folder`, in this
// order: "vault.json" and "invoices.json" when each is a regular file; the ".bin" files
// directly in "data"; the ".log" files directly in "log"; the template files of either kind
// directly in "templates"; the media library files directly in "media". Within a folder the
// order of the listing. Links are neither listed nor entered; missing folders add nothing.
std::vector<std::string> list_workspace_files(const std::filesystem::path& folder);

// The digits and "-" of `stamp`, all of them in order; the Unix time `now` in decimal when
// none remain.
std::string backup_stamp(std::string_view stamp, std::int64_t now);

// A finished backup: its name relative to the data folder and the files it holds.
struct WorkspaceBackup {
  std::string name;  // "backups/before-import-" + backup stamp
  std::vector<std::string> files;
};

// Copies every workspace file of `data_folder` into "backups/before-import-<stamp>" at its
// relative path, replacing files of the same name, each copy flushed. Fails at the first
// problem with the system's reason alone (a folder could not be created) or "Could not back
// up <relative path>: <reason>".
std::expected<WorkspaceBackup, std::string> backup_workspace(Platform& platform,
                                                             const std::filesystem::path& data_folder,
                                                             std::string_view stamp);

// Only an admin of a protected folder (anyone in a plain one) takes a backup; the stamp
// is used as sent. Answers the backup's name, or the rights or backup sentence.
std::expected<std::string, std::string> backup_now(Platform& platform,
                                                   const std::filesystem::path& data_folder,
                                                   std::string_view stamp);

// backup_now as a command, in the data folder found afresh.
CommandResult backup_now_command(Platform& platform, std::string_view stamp);

// Copies everything below `source` into `target`, folders recursively, replacing files of
// the same name; links are not followed. A source that cannot be listed copies nothing.
// Fails with the system's reason alone (a folder could not be created) or "Could not copy
// <source path>: <reason>".
std::expected<void, std::string> copy_tree(const std::filesystem::path& source,
                                           const std::filesystem::path& target);

// The first component of a relative path: "/" for a root, "." and ".." as themselves,
// else the name; empty for an empty path.
std::string first_path_component(const std::filesystem::path& path);

}  // namespace lw
