#include "main/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace lw {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes and flushes `bytes` into the freshly created `fd`, then closes it.
std::expected<void, std::error_code> fill_and_close(int fd, std::string_view bytes) {
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
    const std::error_code error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  if (::close(fd) != 0) return std::unexpected(last_error());
  return {};
}

// Creates a temporary file of our own in `folder`; the short name stays valid even beside
// a target whose name is already at the file system's length limit.
std::expected<std::pair<int, fs::path>, std::error_code> create_temporary(const fs::path& folder) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    const fs::path path = folder / (".ledgerwick-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(counter++) + ".tmp");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, path};
    if (errno != EEXIST || attempt == 100) return std::unexpected(last_error());
  }
}

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

bool unsupported(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
         error == EPERM;
}

// The last resort on file systems that can neither rename without replacing nor link (some
// network shares): create the target exclusively and write into it, removing it again if
// the write fails so no half-written file keeps the name.
std::expected<bool, std::error_code> write_exclusively(const fs::path& target,
                                                       std::string_view bytes) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return std::unexpected(last_error());
  }
  if (auto filled = fill_and_close(fd, bytes); !filled) {
    ::unlink(target.c_str());
    return std::unexpected(filled.error());
  }
  return true;
}

}  // namespace

std::expected<bool, std::error_code> add_new_file(const fs::path& target, std::string_view bytes) {
  const fs::path folder = target.parent_path();
  auto temporary = create_temporary(folder);
  if (!temporary) return std::unexpected(temporary.error());
  const auto& [fd, temp_path] = *temporary;
  if (auto filled = fill_and_close(fd, bytes); !filled) {
    ::unlink(temp_path.c_str());
    return std::unexpected(filled.error());
  }

  std::expected<bool, std::error_code> result;
  if (::renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    sync_folder(folder);
    return true;
  }
  if (errno == EEXIST) {
    result = false;
  } else if (!unsupported(errno)) {
    result = std::unexpected(last_error());
  } else if (::link(temp_path.c_str(), target.c_str()) == 0) {
    sync_folder(folder);
    result = true;
  } else if (errno == EEXIST) {
    result = false;
  } else if (!unsupported(errno)) {
    result = std::unexpected(last_error());
  } else {
    result = write_exclusively(target, bytes);
  }
  ::unlink(temp_path.c_str());
  return result;
}

}  // namespace lw
