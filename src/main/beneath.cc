#include "main/beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <vector>

namespace lw {
namespace {

namespace fs = std::filesystem;

// The names leading from `root` down to `path`; EXDEV when `path` is not under `root` or
// climbs with "..".
std::expected<std::vector<std::string>, int> steps_below(const fs::path& root,
                                                         const fs::path& path) {
  auto at = path.begin();
  for (const fs::path& part : root) {
    if (part.empty()) continue;  // a trailing separator
    while (at != path.end() && at->empty()) ++at;
    if (at == path.end() || *at != part) return std::unexpected(EXDEV);
    ++at;
  }
  std::vector<std::string> steps;
  for (; at != path.end(); ++at) {
    if (at->empty() || *at == ".") continue;
    if (*at == "..") return std::unexpected(EXDEV);
    steps.push_back(at->native());
  }
  return steps;
}

// The folder holding `path` and the last name of `path`; EXDEV when `path` is `root` itself.
std::expected<std::pair<OwnedFd, std::string>, int> open_parent_beneath(const fs::path& root,
                                                                        const fs::path& path) {
  auto steps = steps_below(root, path);
  if (!steps) return std::unexpected(steps.error());
  if (steps->empty()) return std::unexpected(EXDEV);
  auto folder = open_folder_beneath(root, path.parent_path(), false);
  if (!folder) return std::unexpected(folder.error());
  return std::pair{std::move(*folder), steps->back()};
}

fs::file_type type_of(mode_t mode) {
  if (S_ISREG(mode)) return fs::file_type::regular;
  if (S_ISDIR(mode)) return fs::file_type::directory;
  if (S_ISLNK(mode)) return fs::file_type::symlink;
  if (S_ISFIFO(mode)) return fs::file_type::fifo;
  if (S_ISSOCK(mode)) return fs::file_type::socket;
  if (S_ISBLK(mode)) return fs::file_type::block;
  if (S_ISCHR(mode)) return fs::file_type::character;
  return fs::file_type::unknown;
}

// ELOOP when `name` in the open folder is a link (O_DIRECTORY reports one as ENOTDIR), else
// `error`.
int link_or(int folder, const std::string& name, int error) {
  struct stat info;
  if (error == ENOTDIR && ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode)) {
    return ELOOP;
  }
  return error;
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<OwnedFd, int> open_folder_beneath(const fs::path& root, const fs::path& folder,
                                                bool create) {
  auto steps = steps_below(root, folder);
  if (!steps) return std::unexpected(steps.error());
  if (create) {
    std::error_code ignored;  // the open below reports what went wrong
    fs::create_directories(root, ignored);
  }
  // The root is opened the ordinary way: the data folder may itself be a link.
  OwnedFd current(::open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return std::unexpected(errno);
  for (const std::string& step : *steps) {
    // O_NOFOLLOW: a link at any step fails with ELOOP instead of leading elsewhere.
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = ::openat(current.get(), step.c_str(), kFlags);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(current.get(), step.c_str(), 0777) != 0 && errno != EEXIST) {
        return std::unexpected(errno);
      }
      next = ::openat(current.get(), step.c_str(), kFlags);
    }
    if (next < 0) return std::unexpected(link_or(current.get(), step, errno));
    current = OwnedFd(next);
  }
  return current;
}

std::expected<fs::file_type, int> kind_beneath(const fs::path& root, const fs::path& path) {
  auto parent = open_parent_beneath(root, path);
  if (!parent) {
    // A missing folder, or a file where a folder should be: nothing can have the name.
    if (parent.error() == ENOENT || parent.error() == ENOTDIR) return fs::file_type::not_found;
    return std::unexpected(parent.error());
  }
  struct stat info;
  if (::fstatat(parent->first.get(), parent->second.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return fs::file_type::not_found;
    return std::unexpected(errno);
  }
  return type_of(info.st_mode);
}

std::expected<OwnedFd, int> open_regular_beneath(const fs::path& root, const fs::path& path) {
  auto parent = open_parent_beneath(root, path);
  if (!parent) return std::unexpected(parent.error());
  // O_NONBLOCK: opening a FIFO must not wait for a writer; regular files ignore it.
  OwnedFd fd(::openat(parent->first.get(), parent->second.c_str(),
                      O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno);
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
  if (S_ISDIR(info.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  return fd;
}

std::expected<std::string, int> read_file_beneath(const fs::path& root, const fs::path& path,
                                                  std::size_t limit) {
  auto fd = open_regular_beneath(root, path);
  if (!fd) return std::unexpected(fd.error());
  std::string content;
  struct stat info;
  if (::fstat(fd->get(), &info) == 0 && info.st_size > 0) {
    if (static_cast<std::uintmax_t>(info.st_size) > limit) return std::unexpected(EFBIG);
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // A file that grew while being read still stops at the limit.
    if (static_cast<std::size_t>(n) > limit - content.size()) return std::unexpected(EFBIG);
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

int remove_file_beneath(const fs::path& root, const fs::path& path) {
  auto parent = open_parent_beneath(root, path);
  if (!parent) return parent.error();
  struct stat info;
  if (::fstatat(parent->first.get(), parent->second.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno;
  }
  if (S_ISLNK(info.st_mode)) return ELOOP;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (::unlinkat(parent->first.get(), parent->second.c_str(), 0) != 0) return errno;
  // The removal itself is done; flushing the folder only makes it last through a crash.
  (void)::fsync(parent->first.get());
  return 0;
}

std::expected<OwnedFd, int> create_new_file_at(int folder_fd, const std::string& name) {
  const int fd = ::openat(folder_fd, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(errno);
  return OwnedFd(fd);
}

std::expected<std::pair<OwnedFd, std::string>, int> create_unique_temporary_at(int folder_fd) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    std::string name =
        ".ledgerwick-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    auto fd = create_new_file_at(folder_fd, name);
    if (fd) return std::pair{std::move(*fd), std::move(name)};
    if (fd.error() != EEXIST || attempt == 100) return std::unexpected(fd.error());
  }
}

int write_all_to(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace lw
