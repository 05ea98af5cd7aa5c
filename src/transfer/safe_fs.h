// Reaching files inside the data folder without following a link out of it. The data folder
// is shared ground: something else may have planted a link or a FIFO in it, so every path
// below it is resolved by the kernel relative to the folder itself.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

// An open file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  // The descriptor; -1 when none.
  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release();

 private:
  int fd_ = -1;
};

// How a path below a folder may be resolved.
enum class Links {
  StayBeneath,  // links are followed while they stay inside the folder
  NotFollowed,  // no component may be a link
};

// Opens `relative` below the folder `root_fd` (open(2) flags; O_CLOEXEC and O_NOCTTY are
// added). Fails with the system's error number: EXDEV for a path or link that leaves the
// folder, ELOOP for a link where none may be.
std::expected<UniqueFd, int> open_beneath(int root_fd, const std::filesystem::path& relative,
                                          int flags, Links links, mode_t mode = 0);

// Opens a folder to resolve paths below it (the folder itself may be reached through
// links). Fails with the system's error number.
std::expected<UniqueFd, int> open_folder(const std::filesystem::path& folder);

// The names in the open folder `fd` (without "." and ".."), in the order of the listing.
// Fails with the system's error number.
std::expected<std::vector<std::string>, int> list_names(int folder_fd);

// The whole content of a regular file opened below `root_fd`, refusing anything else
// (EISDIR for a folder, EINVAL for a FIFO or device), and reading at most `limit` bytes
// (EFBIG beyond). Never blocks on a FIFO. Fails with the system's error number.
std::expected<std::string, int> read_beneath(int root_fd, const std::filesystem::path& relative,
                                             Links links, std::size_t limit);

// Creates the folder `relative` below `root_fd` with its parents, never through a link.
// Fails with the system's error number (ENOTDIR when a file stands in the way, ELOOP for
// a link).
std::expected<void, int> make_folders_beneath(int root_fd, const std::filesystem::path& relative);

// Writes `bytes` to `relative` below `root_fd` through a temporary file beside it that is
// flushed and renamed over the target, so the target is the old file or the whole new one
// and a link at its name is replaced, not followed. The parent folder must exist. Fails
// with the system's error number.
std::expected<void, int> replace_file_beneath(int root_fd, const std::filesystem::path& relative,
                                              std::string_view bytes);

// Copies the regular file `from` below `from_fd` to `to` below `to_fd` as
// replace_file_beneath does, streaming, with mode 0644. Links are not followed on either
// side. Fails with the system's error number.
std::expected<void, int> copy_file_beneath(int from_fd, const std::filesystem::path& from,
                                           int to_fd, const std::filesystem::path& to);

// Flushes the folder `relative` below `root_fd` ("" for the root) so renames in it last.
void sync_folder_beneath(int root_fd, const std::filesystem::path& relative);

}  // namespace lw
