/*
 * Decides which files make up a workspace and copies them into a named folder under "backups", so
 * that an import can replace them and still go back. list_workspace_files sets what counts;
 * backup_workspace copies that list and returns it with the backup's name, which is what a later
 * restore works from. backup_now puts a rights check in front of the same copy. copy_tree stands
 * apart and copies a whole folder tree without consulting the list.
 */
#include "transfer/workspace_backup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "main/data_folder.h"
#include "main/file_errors.h"
#include "transfer/export_walk.h"
#include "media/media_paths.h"
#include "main/beneath.h"
#include "vault/signed_in_session.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// The stat does not follow a final link, so a link to a regular file is refused; a missing name or
// any other stat failure also answers false.
bool is_regular_beneath(int folder_fd, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode);
}

// The regular files directly in `folder` (never a link) whose name `keep` accepts.
template <typename Keep>
void add_files_in(int root_fd, const char* folder, Keep keep, std::vector<std::string>& files) {
  auto opened = open_beneath(root_fd, folder, O_RDONLY | O_DIRECTORY, Links::NotFollowed);
  if (!opened) return;
  auto names = list_names(opened->get());
  if (!names) return;
  for (const std::string& name : *names) {
    // The name is tested first, so only accepted names cost a stat.
    if (keep(name) && is_regular_beneath(opened->get(), name)) {
      files.push_back(std::string(folder) + "/" + name);
    }
  }
}

}  // namespace

std::vector<std::string> list_workspace_files(const fs::path& folder) {
  std::vector<std::string> files;
  auto root = open_folder(folder);
  if (!root) return files;
  for (const char* name : {"vault.json", "invoices.json"}) {
    if (is_regular_beneath(root->get(), name)) files.emplace_back(name);
  }
  add_files_in(root->get(), "data", [](const std::string& n) { return has_extension(n, "bin"); },
               files);
  add_files_in(root->get(), "log", [](const std::string& n) { return has_extension(n, "log"); },
               files);
  // Both kinds are listed, while placement_of takes just the first from a zip: a file of the other
  // kind is backed up and removed by an import, and returns if the import is undone.
  add_files_in(root->get(), "templates",
               [](const std::string& n) {
                 return is_template_file(n, true) || is_template_file(n, false);
               },
               files);
  add_files_in(root->get(), "media",
               [](const std::string& n) { return is_media_file(fs::path("media") / n); }, files);
  return files;
}

// For example, "2024-05-01T10:20" gives "2024-05-011020", and "../x" keeps nothing and gives the
// time. No "/" or "." survives, so the result is a single folder name.
std::string backup_stamp(std::string_view stamp, std::int64_t now) {
  std::string kept;
  for (const char c : stamp) {
    if ((c >= '0' && c <= '9') || c == '-') kept.push_back(c);
  }
  return kept.empty() ? std::to_string(now) : kept;
}

std::expected<WorkspaceBackup, std::string> backup_workspace(Platform& platform,
                                                             const fs::path& data_folder,
                                                             std::string_view stamp) {
  WorkspaceBackup backup;
  backup.name = "backups/before-import-" + backup_stamp(stamp, platform.unix_time());
  const std::vector<std::string> files = list_workspace_files(data_folder);
  // An empty workspace still gets a backup name, but no folder is made for it.
  if (files.empty()) return backup;
  auto root = open_folder(data_folder);
  if (!root) return std::unexpected(system_reason(root.error()));
  for (const std::string& file : files) {
    const fs::path target = fs::path(backup.name) / file;
    if (auto made = make_folders_beneath(root->get(), target.parent_path()); !made) {
      return std::unexpected(system_reason(made.error()));
    }
    if (auto copied = copy_file_beneath(root->get(), file, root->get(), target); !copied) {
      return std::unexpected("Could not back up " + file + ": " + system_reason(copied.error()));
    }
    // Recorded once its copy has succeeded, so the list names what a restore can expect to find.
    backup.files.push_back(file);
  }
  return backup;
}

std::expected<std::string, std::string> backup_now(Platform& platform, const fs::path& data_folder,
                                                   std::string_view stamp) {
  if (auto allowed = require_folder_right(data_folder, FolderNeed::Admin); !allowed) {
    return std::unexpected(allowed.error());
  }
  auto backup = backup_workspace(platform, data_folder, stamp);
  if (!backup) return std::unexpected(backup.error());
  return backup->name;
}

CommandResult backup_now_command(Platform& platform, std::string_view stamp) {
  auto name = backup_now(platform, resolve_data_folder(platform), stamp);
  if (!name) return std::unexpected(std::move(name.error()));
  return Reply::of_json(std::move(*name));
}

namespace {

// `inner` is relative to both trees and empty for the root itself; `source_root` serves the
// messages alone. Each level keeps its folder open while it recurses, so nesting costs one
// descriptor per level.
std::expected<void, std::string> copy_folder(int source_fd, const fs::path& source_root,
                                             const fs::path& inner, int target_fd) {
  auto opened = open_beneath(source_fd, inner, O_RDONLY | O_DIRECTORY, Links::NotFollowed);
  if (!opened) return {};
  auto names = list_names(opened->get());
  if (!names) return {};
  for (const std::string& name : *names) {
    const fs::path entry = inner / name;
    struct stat info {};
    // An entry that has gone since the listing is skipped, not reported.
    if (::fstatat(opened->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (auto copied = copy_folder(source_fd, source_root, entry, target_fd); !copied) {
        return copied;
      }
    } else if (S_ISREG(info.st_mode)) {
      // Made when a regular file turns up, so a folder with no regular file anywhere below it does
      // not appear in the target.
      if (auto made = make_folders_beneath(target_fd, inner); !made) {
        return std::unexpected(system_reason(made.error()));
      }
      if (auto copied = copy_file_beneath(source_fd, entry, target_fd, entry); !copied) {
        return std::unexpected("Could not copy " + path_text(source_root / entry) + ": " +
                               system_reason(copied.error()));
      }
    }
  }
  return {};
}

}  // namespace

std::expected<void, std::string> copy_tree(const fs::path& source, const fs::path& target) {
  auto source_fd = open_folder(source);
  // Checked before the target is created, so a missing source leaves no empty target behind.
  if (!source_fd) return {};
  std::error_code error;
  fs::create_directories(target, error);
  if (error) return std::unexpected(error.message());
  auto target_fd = open_folder(target);
  if (!target_fd) return std::unexpected(system_reason(target_fd.error()));
  return copy_folder(source_fd->get(), source, fs::path(), target_fd->get());
}

std::string first_path_component(const fs::path& path) {
  // begin() of an empty path equals end() and must not be dereferenced.
  if (path.empty()) return {};
  return path.begin()->string();
}

}  // namespace lw
