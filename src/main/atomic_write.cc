#include "main/atomic_write.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "main/beneath.h"
#include "main/file_errors.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// Writes and flushes the temporary file, then closes it; the errno of the first failure, or 0.
int fill_temporary(OwnedFd fd, std::string_view bytes) {
  int error = write_all_to(fd.get(), bytes);
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (::close(fd.release()) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

// Creates the temporary file in the open folder: a unique name, or the fixed name with any
// stale file of that name removed first. Answers the descriptor and the name used.
std::expected<std::pair<OwnedFd, std::string>, int> create_temporary(int folder,
                                                                     const fs::path& target,
                                                                     TempName naming) {
  if (naming == TempName::Unique) return create_unique_temporary_at(folder);
  std::string name = temporary_path(target, naming).filename().native();
  // Only the name goes: a hard link planted here keeps its outside file, and a link here no
  // longer fails every later save. A folder at the name stays and is reported.
  if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) return std::unexpected(errno);
  auto fd = create_new_file_at(folder, name);
  if (!fd) return std::unexpected(fd.error());
  return std::pair{std::move(*fd), std::move(name)};
}

}  // namespace

fs::path temporary_path(const fs::path& target, TempName naming) {
  fs::path temporary = target;
  if (naming == TempName::AppendTmp) {
    temporary += ".tmp";
  } else if (naming == TempName::ReplaceExtension) {
    // path::replace_extension already treats a leading point as part of the name
    // (".hidden" has no extension) and adds ".tmp" when there is none.
    temporary.replace_extension("tmp");
  }
  return temporary;
}

std::expected<void, std::string> atomic_write(const fs::path& target, std::string_view bytes,
                                              TempName naming, FailureNames names) {
  // The target's own folder is the root: only the last name is guarded against links.
  return atomic_write_beneath(target.parent_path(), target, bytes, naming, names);
}

std::expected<void, std::string> atomic_write_beneath(const fs::path& root, const fs::path& target,
                                                      std::string_view bytes, TempName naming,
                                                      FailureNames names) {
  const fs::path folder = target.parent_path();
  auto folder_fd = open_folder_beneath(root, folder, /*create=*/true);
  if (!folder_fd) return std::unexpected(could_not_create(folder, folder_fd.error()));
  auto temporary = create_temporary(folder_fd->get(), target, naming);
  if (!temporary) {
    const fs::path shown = names == FailureNames::Target ? target
                           : naming == TempName::Unique   ? folder
                                                          : temporary_path(target, naming);
    return std::unexpected(could_not_write(shown, temporary.error()));
  }
  auto& [fd, name] = *temporary;
  if (const int error = fill_temporary(std::move(fd), bytes); error != 0) {
    if (naming == TempName::Unique) ::unlinkat(folder_fd->get(), name.c_str(), 0);
    return std::unexpected(
        could_not_write(names == FailureNames::Target ? target : folder / name, error));
  }
  const std::string target_name = target.filename().native();
  if (::renameat(folder_fd->get(), name.c_str(), folder_fd->get(), target_name.c_str()) != 0) {
    const int error = errno;
    // A unique name would never be cleaned up by a later save.
    if (naming == TempName::Unique) ::unlinkat(folder_fd->get(), name.c_str(), 0);
    return std::unexpected(could_not_write(target, error));
  }
  // Makes the rename itself durable. A folder that cannot be synced (some file systems
  // refuse) changes nothing about what readers see, so a failure here is not reported.
  (void)::fsync(folder_fd->get());
  return {};
}

}  // namespace lw
