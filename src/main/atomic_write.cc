#include "main/atomic_write.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "main/file_errors.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// Writes everything to an open descriptor; false with errno set on failure.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Writes and flushes the temporary file; the errno of the first failure, or 0.
int write_temporary(const fs::path& path, std::string_view bytes) {
  // O_NOFOLLOW: a link planted at the temporary name must not redirect the write.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                        0666);
  if (fd < 0) return errno;
  int error = 0;
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

// Makes the rename itself durable. A folder that cannot be synced (some file systems refuse)
// changes nothing about what readers see, so a failure here is not reported.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

fs::path temporary_path(const fs::path& target, TempName naming) {
  fs::path temporary = target;
  if (naming == TempName::AppendTmp) {
    temporary += ".tmp";
  } else {
    // path::replace_extension already treats a leading point as part of the name
    // (".hidden" has no extension) and adds ".tmp" when there is none.
    temporary.replace_extension("tmp");
  }
  return temporary;
}

std::expected<void, std::string> atomic_write(const fs::path& target, std::string_view bytes,
                                              TempName naming, FailureNames names) {
  const fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(could_not_create(folder, error));
  }
  const fs::path temporary = temporary_path(target, naming);
  if (const int error = write_temporary(temporary, bytes); error != 0) {
    return std::unexpected(could_not_write(names == FailureNames::Target ? target : temporary, error));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return std::unexpected(could_not_write(target, errno));
  }
  sync_folder(folder);
  return {};
}

}  // namespace lw
