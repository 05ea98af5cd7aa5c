// Reaching files under a folder without following links. The data folder is shared ground:
// something else may have planted a link, a FIFO or a hard link in it. The folder itself
// (`root`, the data folder) may be a link; nothing below it is followed. Every path given
// must lie under `root`; failures are errno values so callers keep their own sentences.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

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
  // The descriptor, no longer owned.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// No limit on the bytes read.
inline constexpr std::size_t kNoReadLimit = std::numeric_limits<std::size_t>::max();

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

// Opens the regular file `path` under `root` for reading without blocking (a FIFO answers at
// once): a link fails with ELOOP, a folder with EISDIR, any other kind with EINVAL.
std::expected<OwnedFd, int> open_regular_beneath(const std::filesystem::path& root,
                                                 const std::filesystem::path& path);

// The whole regular file `path` under `root` (opened as above); one larger than `limit`
// bytes fails with EFBIG before it is held.
std::expected<std::string, int> read_file_beneath(const std::filesystem::path& root,
                                                  const std::filesystem::path& path,
                                                  std::size_t limit = kNoReadLimit);

// Removes the file `path` under `root` and flushes its folder; a link there fails with
// ELOOP, a folder with EISDIR, nothing there with ENOENT. 0 when removed, else the errno.
int remove_file_beneath(const std::filesystem::path& root, const std::filesystem::path& path);

// Creates a new file of our own named `name` in the open folder `folder_fd`, for writing:
// whatever already has the name (file, hard link, link, folder) fails with EEXIST.
std::expected<OwnedFd, int> create_new_file_at(int folder_fd, const std::string& name);

// Creates a temporary file of our own in the open folder, under a unique short name
// (".ledgerwick-<pid>-<n>.tmp", so any target name still fits beside it); answers it and
// its name.
std::expected<std::pair<OwnedFd, std::string>, int> create_unique_temporary_at(int folder_fd);

// Writes all of `bytes` to `fd`; 0, or the errno of the failure.
int write_all_to(int fd, std::string_view bytes);

}  // namespace lw
