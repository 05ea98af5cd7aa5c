/*
 * Opens, lists, reads and replaces files relative to an open folder descriptor, so that resolving
 * a path cannot lead out of that folder. The other operations below a root go through
 * open_beneath, which asks the kernel to enforce the limits and falls back to a walk by
 * components. Both ways of writing a file share one sequence: fill a temporary file, flush it,
 * close it, rename it. Errors travel as errno values, so each is saved before another system call
 * can change it.
 */
#include "transfer/safe_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace lw {
namespace {

namespace fs = std::filesystem;

// Opens one component at a time with O_NOFOLLOW, for kernels without openat2.
std::expected<UniqueFd, int> open_by_components(int root_fd, const fs::path& relative, int flags,
                                                mode_t mode) {
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    // An absolute path yields "/" as its first component. ".." is refused outright here, even in
    // "a/../b", which stays inside the folder.
    if (name == ".." || name == "/") return std::unexpected(EXDEV);
    parts.push_back(name);
  }
  // An empty path or "." means the root folder itself.
  if (parts.empty()) {
    const int fd = ::openat(root_fd, ".", flags | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return std::unexpected(errno);
    return UniqueFd(fd);
  }
  UniqueFd current;
  // For "a/b/c" this opens "a" from the root, "b" from "a", and then "c" with the caller's flags.
  // The root descriptor is borrowed; `current` owns just the folder reached last, and moving the
  // next one in closes the one before.
  int at = root_fd;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int fd = ::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    current = UniqueFd(fd);
    at = current.get();
  }
  const int fd = ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

// One write may take only part of the bytes, so the rest is offered again. On false, errno still
// holds the reason and the callers read it at once.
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

// A temporary file of our own in the open folder `folder_fd`.
std::expected<std::pair<UniqueFd, std::string>, int> create_temporary(int folder_fd) {
  // The process id separates processes and the shared counter separates threads and calls. O_EXCL
  // turns a leftover file of the same name into EEXIST, and the next number is tried, up to 101
  // tries in all.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    const std::string name = ".ledgerwick-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter++) + ".tmp";
    const int fd = ::openat(folder_fd, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return std::pair{UniqueFd(fd), name};
    if (errno != EEXIST || attempt == 100) return std::unexpected(errno);
  }
}

// Writes through `fill` into a temporary file beside `relative`, then renames it over.
template <typename Fill>
std::expected<void, int> replace_with(int root_fd, const fs::path& relative, Fill fill) {
  // For "a/b.json" the parent is "a"; for "b.json" it is empty, which open_beneath takes as the
  // root itself.
  const fs::path parent = relative.parent_path();
  auto folder = open_beneath(root_fd, parent, O_RDONLY | O_DIRECTORY, Links::NotFollowed);
  if (!folder) return std::unexpected(folder.error());
  auto temporary = create_temporary(folder->get());
  if (!temporary) return std::unexpected(temporary.error());
  auto& [fd, name] = *temporary;
  // `fill` returns 0 or an errno value. Each later step runs or counts only while `error` is 0, so
  // the first failure is the one reported.
  int error = fill(fd.get());
  // The content must reach the disk before the rename; otherwise a crash could leave the new name
  // on an incomplete file.
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  // release() hands over the descriptor so that the destructor does not close it a second time.
  // close can still report a failed write, so its result counts.
  const int closing = ::close(fd.release());
  if (error == 0 && closing != 0) error = errno;
  // Both names are resolved in the same open folder, so the rename stays within one file system
  // and replaces the target in one step.
  if (error == 0 && ::renameat(folder->get(), name.c_str(), folder->get(),
                               relative.filename().c_str()) != 0) {
    error = errno;
  }
  // The target is still the old file here, so only the temporary one has to go.
  if (error != 0) {
    ::unlinkat(folder->get(), name.c_str(), 0);
    return std::unexpected(error);
  }
  (void)::fsync(folder->get());
  return {};
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    // release() leaves `other` at -1, so exactly one object closes the descriptor.
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::expected<UniqueFd, int> open_beneath(int root_fd, const fs::path& relative, int flags,
                                          Links links, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOCTTY);
  // openat2 fails with EINVAL when a mode is given without a flag that creates a file.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  if (links == Links::NotFollowed) how.resolve |= RESOLVE_NO_SYMLINKS;
  // The kernel refuses an empty path, so "." stands for the folder itself.
  const std::string path = relative.empty() ? std::string(".") : relative.string();
  for (;;) {
    const long fd = ::syscall(SYS_openat2, root_fd, path.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // EAGAIN means that the kernel could not rule out a rename or mount change while it resolved
    // the path; another try may succeed.
    if (errno == EINTR || errno == EAGAIN) continue;
    // The fallback takes no `links`: it follows no link below the root, so StayBeneath is stricter
    // there.
    if (errno == ENOSYS) return open_by_components(root_fd, relative, flags, mode);
    return std::unexpected(errno);
  }
}

std::expected<UniqueFd, int> open_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

std::expected<std::vector<std::string>, int> list_names(int folder_fd) {
  // A new open has its own read position, which a dup would share with the caller's descriptor.
  // closedir closes this one and leaves the caller's open.
  const int copy = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return std::unexpected(errno);
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    const int error = errno;
    ::close(copy);
    return std::unexpected(error);
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) return std::unexpected(error);
  return names;
}

std::expected<std::string, int> read_beneath(int root_fd, const fs::path& relative, Links links,
                                             std::size_t limit) {
  auto fd = open_beneath(root_fd, relative, O_RDONLY | O_NONBLOCK, links);
  if (!fd) return std::unexpected(fd.error());
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(errno);
  if (S_ISDIR(info.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  // Checked before the buffer is sized, so a huge file costs no memory. The check on growth below
  // keeps the same limit.
  if (static_cast<std::uint64_t>(info.st_size) > limit) return std::unexpected(EFBIG);
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t at = 0;
  char probe[65536];
  // `at` counts the bytes read. If fstat gave 100 and the file grew to 130, the first 100 go
  // straight into `bytes` and the other 30 are appended from `probe`. If it shrank to 60, the read
  // of 0 ends the loop and the last resize cuts the text to 60.
  for (;;) {
    // Once the size fstat gave is read, read on into a small buffer: the file may have
    // grown, and the common case then costs no copy of the whole content.
    const bool filled = at == bytes.size();
    char* into = filled ? probe : bytes.data() + at;
    const std::size_t room = filled ? sizeof probe : bytes.size() - at;
    const ssize_t n = ::read(fd->get(), into, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    if (filled) {
      if (bytes.size() + static_cast<std::size_t>(n) > limit) return std::unexpected(EFBIG);
      bytes.append(probe, static_cast<std::size_t>(n));
    }
    at += static_cast<std::size_t>(n);
  }
  bytes.resize(at);
  return bytes;
}

std::expected<void, int> make_folders_beneath(int root_fd, const fs::path& relative) {
  fs::path reached;
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == ".." || name == "/") return std::unexpected(EXDEV);
    // The parent is opened afresh from the root for every component, so a link put in place of an
    // earlier folder makes this fail.
    auto parent = open_beneath(root_fd, reached, O_RDONLY | O_DIRECTORY, Links::NotFollowed);
    if (!parent) return std::unexpected(parent.error());
    // EEXIST does not say what is there; the next open, or the last one below, requires a folder.
    if (::mkdirat(parent->get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(errno);
    }
    reached /= name;
  }
  // Whatever stands there must be a real folder, not a link or a file.
  auto last = open_beneath(root_fd, reached, O_RDONLY | O_DIRECTORY, Links::NotFollowed);
  if (!last) return std::unexpected(last.error());
  return {};
}

std::expected<void, int> replace_file_beneath(int root_fd, const fs::path& relative,
                                              std::string_view bytes) {
  return replace_with(root_fd, relative,
                      [&](int fd) { return write_all(fd, bytes) ? 0 : errno; });
}

std::expected<void, int> copy_file_beneath(int from_fd, const fs::path& from, int to_fd,
                                           const fs::path& to) {
  // The source is opened and its type checked before replace_with starts, so a refused source
  // creates no temporary file.
  auto source = open_beneath(from_fd, from, O_RDONLY | O_NONBLOCK, Links::NotFollowed);
  if (!source) return std::unexpected(source.error());
  struct stat info {};
  if (::fstat(source->get(), &info) != 0) return std::unexpected(errno);
  if (S_ISDIR(info.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  return replace_with(to_fd, to, [&](int fd) {
    std::string buffer(1 << 20, '\0');
    for (;;) {
      const ssize_t n = ::read(source->get(), buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return 0;
      if (!write_all(fd, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
        return errno;
      }
    }
  });
}

// The result is dropped: a folder that cannot be opened or flushed goes unreported.
void sync_folder_beneath(int root_fd, const fs::path& relative) {
  auto folder = open_beneath(root_fd, relative, O_RDONLY | O_DIRECTORY, Links::NotFollowed);
  if (folder) (void)::fsync(folder->get());
}

}  // namespace lw
