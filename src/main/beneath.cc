/*
 * Opens, reads, writes, lists and removes files below a folder by handing the kernel open folder
 * descriptors and short names, so that a link planted on the way is not walked through unnoticed.
 * Calls by path first split the path against root in steps_below, then walk down one folder at a
 * time in open_folder_beneath and act on the last name inside the folder they hold. Calls by
 * root_fd go through open_beneath, which leaves the resolving to openat2 and falls back to a walk
 * by hand where the kernel lacks it. Writes go to a temporary file first and reach their target by
 * a rename. Errors travel as errno values, so errno is taken right after the failing call, before
 * another call can change it.
 */
#include "main/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
  // Compares whole names, not characters, and never touches the disk: root /srv/data and path
  // /srv/data/pdfs/a.pdf give pdfs and a.pdf, while /srv/database/a.pdf fails at its second name.
  // Root must be spelled the same way in both, since a "." inside it has to match too.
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
    // Refused even where the path would come back below root, because the walk only ever goes
    // down.
    if (*at == "..") return std::unexpected(EXDEV);
    steps.push_back(at->native());
  }
  return steps;
}

// The folder holding `path` and the last name of `path`; EXDEV when `path` is `root` itself.
std::expected<std::pair<OwnedFd, std::string>, int> open_parent_beneath(const fs::path& root,
                                                                        const fs::path& path) {
  // The steps serve for the check and the last name only; open_folder_beneath splits the parent
  // path again and does the opening.
  auto steps = steps_below(root, path);
  if (!steps) return std::unexpected(steps.error());
  // Root itself has no name below root, and its parent would lie outside.
  if (steps->empty()) return std::unexpected(EXDEV);
  auto folder = open_folder_beneath(root, path.parent_path(), false);
  if (!folder) return std::unexpected(folder.error());
  // The name means something only relative to this descriptor, so callers keep the pair alive
  // until their *at call is done.
  return std::pair{std::move(*folder), steps->back()};
}

// The symlink case can occur because status_beneath asks about the name without following it.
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
  // The error came in by value, so this second system call may overwrite errno without losing it.
  // If the name has gone meanwhile, the first error stands.
  if (error == ENOTDIR && ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode)) {
    return ELOOP;
  }
  return error;
}

// What has the name `path` under `root`, a link not followed.
std::expected<struct stat, int> status_beneath(const fs::path& root, const fs::path& path) {
  auto parent = open_parent_beneath(root, path);
  if (!parent) return std::unexpected(parent.error());
  struct stat info;
  // Asked relative to the open parent, so swapping a folder on the way for a link after the walk
  // cannot lead this call elsewhere.
  if (::fstatat(parent->first.get(), parent->second.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(errno);
  }
  return info;
}

// Opens one component at a time with O_NOFOLLOW, for kernels without openat2.
std::expected<OwnedFd, int> open_by_components(int root_fd, const fs::path& relative, int flags,
                                               mode_t mode) {
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    // A "/" part means an absolute path, for which openat would ignore root_fd altogether. Every
    // ".." is refused as well, so a/../b fails here although it would end below the folder.
    if (name == ".." || name == "/") return std::unexpected(EXDEV);
    parts.push_back(name);
  }
  // An empty path or "." means the root folder: opening "." gives the caller a descriptor of its
  // own, and root_fd stays with its owner.
  if (parts.empty()) {
    const int fd = ::openat(root_fd, ".", flags | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return std::unexpected(errno);
    return OwnedFd(fd);
  }
  OwnedFd current;
  // Borrowed: root_fd is never put into an OwnedFd here, so the walk does not close it. Only the
  // folders opened on the way belong to current.
  int at = root_fd;
  // For a/b/c this opens a, then b inside a; c is left to the last open, which alone gets the
  // caller's flags and mode.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int fd = ::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    // The assignment closes the folder before this one, which is fine only because openat has
    // already used it.
    current = OwnedFd(fd);
    at = current.get();
  }
  const int fd = ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return std::unexpected(errno);
  return OwnedFd(fd);
}

// Writes through `fill` into a temporary file beside `relative`, then renames it over.
template <typename Fill>
std::expected<void, int> replace_with(int root_fd, const fs::path& relative, Fill fill) {
  // The temporary file must be in the target's own folder: a rename works only within one file
  // system, and both names are then resolved from the same open descriptor.
  const fs::path parent = relative.parent_path();
  auto folder = open_beneath(root_fd, parent, O_RDONLY | O_DIRECTORY, Links::NotFollowed);
  if (!folder) return std::unexpected(folder.error());
  // The target ends up as this new file, so it gets mode 0644 less the umask whatever mode the old
  // file had, and other hard links to the old file keep the old content.
  auto temporary = create_unique_temporary_at(folder->get(), 0644);
  if (!temporary) return std::unexpected(temporary.error());
  auto& [fd, name] = *temporary;
  // Fill gets a borrowed descriptor and answers 0 or an errno; it must not close it.
  int error = fill(fd.get());
  // The bytes are flushed before the rename, or a crash could leave the target's name on a file
  // whose content never reached the disk.
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  // Closed on failure too, and before the rename, so that a write error reported only by close
  // still leaves the old target in place. The first error is the one kept.
  const int closing = fd.close();
  if (error == 0) error = closing;
  if (error == 0 && ::renameat(folder->get(), name.c_str(), folder->get(),
                               relative.filename().c_str()) != 0) {
    error = errno;
  }
  // Reached with the temporary still under its own name, a failed rename included, so it is
  // removed and the target is as it was.
  if (error != 0) {
    ::unlinkat(folder->get(), name.c_str(), 0);
    return std::unexpected(error);
  }
  (void)::fsync(folder->get());
  return {};
}

}  // namespace

// Nanoseconds count because two saves can fall within one second. A file put in place by
// replace_with also has another inode than the one it replaced, since both existed at the same
// time.
FileIdentity identity_of(const struct stat& info) {
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                      info.st_mtim.tv_nsec};
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  // Without this test, assigning an object to itself would close the descriptor and then keep its
  // number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

int OwnedFd::close() {
  // The number is given up before the call, so the destructor cannot close it a second time even
  // when close reports an error; by then it may belong to another open file. On an empty object
  // the answer is EBADF.
  return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

std::expected<OwnedFd, int> open_folder_beneath(const fs::path& root, const fs::path& folder,
                                                bool create) {
  // Checked before anything is created, so a path outside root makes no folder, not even root.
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
      // EEXIST is no failure: another process may have made the folder since the first open.
      // Whether it really is a folder, and not a link or a file, is settled by opening it again
      // with the same flags.
      if (::mkdirat(current.get(), step.c_str(), 0777) != 0 && errno != EEXIST) {
        return std::unexpected(errno);
      }
      next = ::openat(current.get(), step.c_str(), kFlags);
    }
    // With O_DIRECTORY a link and a plain file both come back as ENOTDIR; link_or tells them
    // apart.
    if (next < 0) return std::unexpected(link_or(current.get(), step, errno));
    current = OwnedFd(next);
  }
  return current;
}

std::expected<fs::file_type, int> kind_beneath(const fs::path& root, const fs::path& path) {
  auto info = status_beneath(root, path);
  if (!info) {
    // A missing folder, or a file where a folder should be: nothing can have the name.
    if (info.error() == ENOENT || info.error() == ENOTDIR) return fs::file_type::not_found;
    // Other errors, such as ELOOP or EACCES, are passed on, so that a name that could not be
    // checked is not taken for a free one.
    return std::unexpected(info.error());
  }
  return type_of(info->st_mode);
}

std::expected<FileIdentity, int> identify_file_beneath(const fs::path& root, const fs::path& path) {
  auto info = status_beneath(root, path);
  if (!info) return std::unexpected(info.error());
  // For a link this is the identity of the link itself, not of what it points to.
  return identity_of(*info);
}

bool name_taken_beneath(const fs::path& root, const fs::path& path) {
  // False stands for each failure, a link on the way or a path outside root included; kind_beneath
  // keeps these cases apart.
  return status_beneath(root, path).has_value();
}

std::expected<OwnedFd, int> open_regular_beneath(const fs::path& root, const fs::path& path) {
  auto parent = open_parent_beneath(root, path);
  if (!parent) return std::unexpected(parent.error());
  // O_NONBLOCK: opening a FIFO must not wait for a writer; regular files ignore it.
  OwnedFd fd(::openat(parent->first.get(), parent->second.c_str(),
                      O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno);
  struct stat info;
  // The kind is asked of the open descriptor, not of the name, so the answer holds for the very
  // file that will be read even if the name is given to another one meanwhile.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno);
  if (S_ISDIR(info.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  return fd;
}

// Reads from the descriptor's current position to the end, so callers pass a freshly opened one.
// The string is sized from fstat and filled in place; a file that shrank meanwhile is cut to what
// was read.
std::expected<std::string, int> read_open_file(int fd, std::size_t limit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(errno);
  if (S_ISDIR(info.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  if (static_cast<std::uint64_t>(info.st_size) > limit) return std::unexpected(EFBIG);
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t at = 0;
  char probe[65536];
  for (;;) {
    // Once the size fstat gave is read, read on into a small buffer: the file may have
    // grown, and the common case then costs no copy of the whole content.
    const bool filled = at == bytes.size();
    char* into = filled ? probe : bytes.data() + at;
    const std::size_t room = filled ? sizeof probe : bytes.size() - at;
    const ssize_t n = ::read(fd, into, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    if (filled) {
      // A file that grew while being read still stops at the limit.
      if (static_cast<std::size_t>(n) > limit - bytes.size()) return std::unexpected(EFBIG);
      bytes.append(probe, static_cast<std::size_t>(n));
    }
    at += static_cast<std::size_t>(n);
  }
  bytes.resize(at);
  return bytes;
}

std::expected<std::string, int> read_file_beneath(const fs::path& root, const fs::path& path,
                                                  std::size_t limit) {
  auto fd = open_regular_beneath(root, path);
  if (!fd) return std::unexpected(fd.error());
  return read_open_file(fd->get(), limit);
}

std::expected<FileRead, int> read_identified_file_beneath(const fs::path& root,
                                                          const fs::path& path,
                                                          std::size_t limit) {
  auto fd = open_regular_beneath(root, path);
  if (!fd) return std::unexpected(fd.error());
  struct stat info;
  // Taken before the reading, so if the file is changed meanwhile, the identity returned is the
  // earlier one and a later comparison can show the change.
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(errno);
  auto bytes = read_open_file(fd->get(), limit);
  if (!bytes) return std::unexpected(bytes.error());
  return FileRead{std::move(*bytes), identity_of(info)};
}

int remove_file_beneath(const fs::path& root, const fs::path& path) {
  auto parent = open_parent_beneath(root, path);
  if (!parent) return parent.error();
  struct stat info;
  if (::fstatat(parent->first.get(), parent->second.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno;
  }
  // Unlinking would remove the link itself without following it; this test makes it a refusal
  // instead. A FIFO or socket passes both tests and is removed.
  if (S_ISLNK(info.st_mode)) return ELOOP;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (::unlinkat(parent->first.get(), parent->second.c_str(), 0) != 0) return errno;
  // The removal itself is done; flushing the folder only makes it last through a crash.
  (void)::fsync(parent->first.get());
  return 0;
}

std::expected<OwnedFd, int> create_new_file_at(int folder_fd, const std::string& name,
                                               mode_t mode) {
  // O_EXCL makes the check and the creation one step in the kernel, so no other process can slip a
  // file or link in between. The umask still narrows the mode.
  const int fd = ::openat(folder_fd, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno);
  return OwnedFd(fd);
}

std::expected<std::pair<OwnedFd, std::string>, int> create_unique_temporary_at(int folder_fd,
                                                                               mode_t mode) {
  // Shared by all threads, so two of them never get the same number; the process id keeps apart
  // processes running at once.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    std::string name =
        ".ledgerwick-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    auto fd = create_new_file_at(folder_fd, name, mode);
    if (fd) return std::pair{std::move(*fd), std::move(name)};
    // A name can still be taken, for instance by a file left from a process that had the same id.
    // Process 4321 finding number 7 in use goes on to a higher number; after 101 tries EEXIST is
    // returned.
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
    // One write may take only part: if 4 of 10 bytes went out, the next round offers the other 6.
    // Empty input never calls write.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

std::expected<OwnedFd, int> open_folder(const fs::path& folder) {
  // No O_NOFOLLOW here: this is the starting folder, which may be reached through links.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return OwnedFd(fd);
}

std::expected<OwnedFd, int> open_beneath(int root_fd, const fs::path& relative, int flags,
                                         Links links, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOCTTY);
  // openat2 rejects a mode without O_CREAT with EINVAL, where open would ignore it.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  if (links == Links::NotFollowed) how.resolve |= RESOLVE_NO_SYMLINKS;
  // The kernel answers ENOENT for an empty path, so "" becomes "." and means the folder itself.
  const std::string path = relative.empty() ? std::string(".") : relative.string();
  for (;;) {
    const long fd = ::syscall(SYS_openat2, root_fd, path.c_str(), &how, sizeof how);
    if (fd >= 0) return OwnedFd(static_cast<int>(fd));
    // EAGAIN is how openat2 says that something was renamed during the lookup and it could not be
    // sure the path stayed below; asking again is the remedy.
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == ENOSYS) return open_by_components(root_fd, relative, flags, mode);
    return std::unexpected(errno);
  }
}

std::expected<std::vector<std::string>, int> list_names(int folder_fd) {
  // A separate open rather than a dup: closedir closes the descriptor it was given, and a dup
  // would share its reading position with folder_fd, so a second listing could start at the end.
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
    // A null from readdir means either the end or an error, and only errno tells which, so it has
    // to be 0 before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Saved before closedir, which may set errno itself.
  const int error = errno;
  ::closedir(dir);
  if (error != 0) return std::unexpected(error);
  return names;
}

std::expected<std::string, int> read_beneath(int root_fd, const fs::path& relative, Links links,
                                             std::size_t limit) {
  // O_NONBLOCK lets the open of a FIFO return at once; read_open_file then refuses it with EINVAL.
  auto fd = open_beneath(root_fd, relative, O_RDONLY | O_NONBLOCK, links);
  if (!fd) return std::unexpected(fd.error());
  return read_open_file(fd->get(), limit);
}

std::expected<void, int> make_folders_beneath(int root_fd, const fs::path& relative, mode_t mode) {
  fs::path reached;
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == ".." || name == "/") return std::unexpected(EXDEV);
    // Each round opens the folder reached so far from root_fd again. For a/b: a is made in the
    // root, a is opened and b made in it, then a/b is opened as a check. Folders already made stay
    // when a later one fails.
    auto parent = open_beneath(root_fd, reached, O_RDONLY | O_DIRECTORY, Links::NotFollowed);
    if (!parent) return std::unexpected(parent.error());
    if (::mkdirat(parent->get(), name.c_str(), mode) != 0 && errno != EEXIST) {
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
  return replace_with(root_fd, relative, [&](int fd) { return write_all_to(fd, bytes); });
}

std::expected<void, int> copy_file_beneath(int from_fd, const fs::path& from, int to_fd,
                                           const fs::path& to) {
  auto source = open_beneath(from_fd, from, O_RDONLY | O_NONBLOCK, Links::NotFollowed);
  if (!source) return std::unexpected(source.error());
  struct stat info {};
  if (::fstat(source->get(), &info) != 0) return std::unexpected(errno);
  if (S_ISDIR(info.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  // Copies until read finds the end, not up to the size fstat gave. An error from either side is
  // returned to replace_with, which drops the temporary file and leaves the target alone.
  return replace_with(to_fd, to, [&](int fd) {
    std::string buffer(1 << 20, '\0');
    for (;;) {
      const ssize_t n = ::read(source->get(), buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return 0;
      const int error =
          write_all_to(fd, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      if (error != 0) return error;
    }
  });
}

void sync_folder_beneath(int root_fd, const fs::path& relative) {
  auto folder = open_beneath(root_fd, relative, O_RDONLY | O_DIRECTORY, Links::NotFollowed);
  // Nothing is reported on failure: the renames have already happened, and only their lasting
  // through a crash is at stake.
  if (folder) (void)::fsync(folder->get());
}

}  // namespace lw
