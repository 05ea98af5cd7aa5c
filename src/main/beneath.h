// Reaching files under a folder without following links: the one way to the disk below the
// data folder. The data folder is shared ground: something else may have planted a link, a
// FIFO or a hard link in it. The folder itself (`root`, the data folder) may be a link;
// nothing below it is followed. Failures are errno values so callers keep their own
// sentences.
//
// Two ways in: by path (`root` and a full path under it, each folder on the way opened
// without following a link), and by an open folder (`root_fd` and a path relative to it,
// resolved by the kernel so that it never leaves the folder).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lw {

// An open file descriptor that closes itself; -1 when empty.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd();
  // The descriptor, still owned.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // The descriptor, no longer owned.
  int release() { return std::exchange(fd_, -1); }
  // Closes now; the error number of close(2), or 0.
  int close();

 private:
  int fd_ = -1;
};

// No limit on the bytes read.
inline constexpr std::size_t kNoReadLimit = std::numeric_limits<std::size_t>::max();

// What tells one version of a file from another: device, inode, size and modification time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `info` was read from.
FileIdentity identity_of(const struct stat& info);

// A file's bytes and the identity of what was read.
struct FileRead {
  std::string bytes;
  FileIdentity identity;
};

// ---- By path: every path given must lie under `root` (EXDEV otherwise). ----

// Opens `folder` (`root` itself or a folder below it) for *at calls and fsync. A link below
// `root` fails with ELOOP, ".." with EXDEV, a path not under `root` with EXDEV, a file on the
// way with ENOTDIR. With `create`, missing folders are made (`root` with its parents).
std::expected<OwnedFd, int> open_folder_beneath(const std::filesystem::path& root,
                                                const std::filesystem::path& folder,
                                                bool create);

// What has the name `path` under `root`, links not followed: not_found when nothing does
// (also when a folder on the way is missing or a file), symlink for a link. Fails when a
// folder on the way cannot be opened otherwise (a link: ELOOP).
std::expected<std::filesystem::file_type, int> kind_beneath(const std::filesystem::path& root,
                                                            const std::filesystem::path& path);

// The identity of whatever has the name `path` under `root`, a link not followed: ENOENT
// when nothing has the name, ELOOP when a folder on the way is a link.
std::expected<FileIdentity, int> identify_file_beneath(const std::filesystem::path& root,
                                                       const std::filesystem::path& path);

// True when anything at all (a file, folder or link) has the name `path` under `root`.
bool name_taken_beneath(const std::filesystem::path& root, const std::filesystem::path& path);

// Opens the regular file `path` under `root` for reading without blocking (a FIFO answers at
// once): a link fails with ELOOP, a folder with EISDIR, any other kind with EINVAL.
std::expected<OwnedFd, int> open_regular_beneath(const std::filesystem::path& root,
                                                 const std::filesystem::path& path);

// The whole regular file `path` under `root` (opened as above); one larger than `limit`
// bytes fails with EFBIG before it is held.
std::expected<std::string, int> read_file_beneath(const std::filesystem::path& root,
                                                  const std::filesystem::path& path,
                                                  std::size_t limit = kNoReadLimit);

// The same, with the identity of the file that was read.
std::expected<FileRead, int> read_identified_file_beneath(const std::filesystem::path& root,
                                                          const std::filesystem::path& path,
                                                          std::size_t limit = kNoReadLimit);

// The whole content of the open file `fd`, which must be a regular file (EISDIR for a
// folder, EINVAL for a FIFO or device); more than `limit` bytes fails with EFBIG, also when
// the file grows while it is read.
std::expected<std::string, int> read_open_file(int fd, std::size_t limit = kNoReadLimit);

// Removes the file `path` under `root` and flushes its folder; a link there fails with
// ELOOP, a folder with EISDIR, nothing there with ENOENT. 0 when removed, else the errno.
int remove_file_beneath(const std::filesystem::path& root, const std::filesystem::path& path);

// ---- By an open folder ----

// How a path below an open folder may be resolved.
enum class Links {
  StayBeneath,  // links are followed while they stay inside the folder
  NotFollowed,  // no component may be a link
};

// Opens a folder to resolve paths below it (the folder itself may be reached through
// links). Fails with the system's error number.
std::expected<OwnedFd, int> open_folder(const std::filesystem::path& folder);

// Opens `relative` below the folder `root_fd` (open(2) flags; O_CLOEXEC and O_NOCTTY are
// added). Fails with the system's error number: EXDEV for a path or link that leaves the
// folder, ELOOP for a link where none may be.
std::expected<OwnedFd, int> open_beneath(int root_fd, const std::filesystem::path& relative,
                                         int flags, Links links, mode_t mode = 0);

// The names in the open folder `fd` (without "." and ".."), in the order of the listing.
std::expected<std::vector<std::string>, int> list_names(int folder_fd);

// The whole content of a regular file opened below `root_fd`, as read_open_file reads it.
// Never blocks on a FIFO.
std::expected<std::string, int> read_beneath(int root_fd, const std::filesystem::path& relative,
                                             Links links, std::size_t limit);

// Creates the folder `relative` below `root_fd` with its parents, never through a link
// (ENOTDIR when a file stands in the way, ELOOP for a link). `mode` as for mkdir(2).
std::expected<void, int> make_folders_beneath(int root_fd, const std::filesystem::path& relative,
                                              mode_t mode = 0777);

// Writes `bytes` to `relative` below `root_fd` through a temporary file beside it that is
// flushed and renamed over the target, so the target is the old file or the whole new one
// and a link at its name is replaced, not followed. The parent folder must exist.
std::expected<void, int> replace_file_beneath(int root_fd, const std::filesystem::path& relative,
                                              std::string_view bytes);

// Copies the regular file `from` below `from_fd` to `to` below `to_fd` as
// replace_file_beneath does, streaming, with mode 0644. Links are not followed on either
// side.
std::expected<void, int> copy_file_beneath(int from_fd, const std::filesystem::path& from,
                                           int to_fd, const std::filesystem::path& to);

// Flushes the folder `relative` below `root_fd` ("" for the root) so renames in it last.
void sync_folder_beneath(int root_fd, const std::filesystem::path& relative);

// ---- In an open folder ----

// Creates a new file of our own named `name` in the open folder `folder_fd`, for writing:
// whatever already has the name (file, hard link, link, folder) fails with EEXIST.
std::expected<OwnedFd, int> create_new_file_at(int folder_fd, const std::string& name,
                                               mode_t mode = 0666);

// Creates a temporary file of our own in the open folder, under a unique short name
// (".ledgerwick-<pid>-<n>.tmp", so any target name still fits beside it); answers it and
// its name. `mode` as for open(2).
std::expected<std::pair<OwnedFd, std::string>, int> create_unique_temporary_at(int folder_fd,
                                                                               mode_t mode = 0666);

// Writes all of `bytes` to `fd`; 0, or the errno of the failure.
int write_all_to(int fd, std::string_view bytes);

}  // namespace lw
