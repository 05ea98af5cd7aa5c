#include "main/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "main/beneath.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

std::error_code as_error(int error) { return {error, std::generic_category()}; }
std::error_code last_error() { return as_error(errno); }

// Writes and flushes `bytes` into the freshly created `fd`, then closes it.
std::expected<void, std::error_code> fill_and_close(OwnedFd fd, std::string_view bytes) {
  if (const int error = write_all_to(fd.get(), bytes); error != 0) return std::unexpected(as_error(error));
  if (::fsync(fd.get()) != 0) return std::unexpected(last_error());
  if (::close(fd.release()) != 0) return std::unexpected(last_error());
  return {};
}

bool unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EPERM;
}

// The last resort on file systems that can neither rename without replacing nor link (some
// network shares): create the target exclusively and write into it, removing it again if
// the write fails so no half-written file keeps the name.
std::expected<bool, std::error_code> write_exclusively(int folder, const std::string& name,
                                                       std::string_view bytes) {
  auto fd = create_new_file_at(folder, name);
  if (!fd) {
    if (fd.error() == EEXIST) return false;
    return std::unexpected(as_error(fd.error()));
  }
  if (auto filled = fill_and_close(std::move(*fd), bytes); !filled) {
    ::unlinkat(folder, name.c_str(), 0);
    return std::unexpected(filled.error());
  }
  return true;
}

}  // namespace

std::expected<bool, std::error_code> add_new_file(const fs::path& target, std::string_view bytes) {
  return add_new_file_beneath(target.parent_path(), target, bytes);
}

std::expected<bool, std::error_code> add_new_file_beneath(const fs::path& root,
                                                          const fs::path& target,
                                                          std::string_view bytes) {
  auto folder_fd = open_folder_beneath(root, target.parent_path(), /*create=*/false);
  if (!folder_fd) return std::unexpected(as_error(folder_fd.error()));
  const int folder = folder_fd->get();
  // A temporary file of our own; its short name stays valid even beside a target whose name
  // is already at the file system's length limit.
  auto temporary = create_unique_temporary_at(folder);
  if (!temporary) return std::unexpected(as_error(temporary.error()));
  auto& [fd, temp_name] = *temporary;
  if (auto filled = fill_and_close(std::move(fd), bytes); !filled) {
    ::unlinkat(folder, temp_name.c_str(), 0);
    return std::unexpected(filled.error());
  }

  const std::string name = target.filename().native();
  std::expected<bool, std::error_code> result;
  if (::renameat2(folder, temp_name.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
    (void)::fsync(folder);
    return true;
  }
  if (errno == EEXIST) {
    result = false;
  } else if (!unsupported(errno)) {
    result = std::unexpected(last_error());
  } else if (::linkat(folder, temp_name.c_str(), folder, name.c_str(), 0) == 0) {
    (void)::fsync(folder);
    result = true;
  } else if (errno == EEXIST) {
    result = false;
  } else if (!unsupported(errno)) {
    result = std::unexpected(last_error());
  } else {
    result = write_exclusively(folder, name, bytes);
  }
  ::unlinkat(folder, temp_name.c_str(), 0);
  return result;
}

bool copy_file_once_beneath(const fs::path& root, const fs::path& from, const fs::path& to,
                            std::size_t limit) {
  if (!open_folder_beneath(root, to.parent_path(), /*create=*/true)) return false;
  if (name_taken_beneath(root, to)) return true;
  const auto content = read_file_beneath(root, from, limit);
  if (!content) return false;
  // Lost to another writer that made the same copy: the copy exists all the same.
  return add_new_file_beneath(root, to, *content).has_value();
}

std::expected<bool, int> move_unless_taken(int from_fd, const std::string& from, int to_fd,
                                           const std::string& to) {
  if (::renameat2(from_fd, from.c_str(), to_fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (!unsupported(errno)) return std::unexpected(errno);
  // No rename without replacing here: a link is just as exclusive.
  if (::linkat(from_fd, from.c_str(), to_fd, to.c_str(), 0) == 0) {
    ::unlinkat(from_fd, from.c_str(), 0);
    return true;
  }
  if (errno == EEXIST) return false;
  if (!unsupported(errno)) return std::unexpected(errno);
  // Neither (some network shares): look, then move; only another writer racing us in the
  // same instant could still be replaced.
  struct stat info {};
  if (::fstatat(to_fd, to.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return false;
  if (errno != ENOENT) return std::unexpected(errno);
  if (::renameat(from_fd, from.c_str(), to_fd, to.c_str()) != 0) return std::unexpected(errno);
  return true;
}

}  // namespace lw
