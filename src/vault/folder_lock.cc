#include "vault/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <thread>

#include "main/dispatcher.h"
#include "main/file_errors.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kRetryPause{20};

// One hold of this thread: the descriptor that carries the flock and how many nested
// FolderLocks share it.
struct Hold {
  int fd = -1;
  int depth = 0;
};

// flock belongs to an open file description, so two descriptors of one process exclude
// each other as two processes do; only the nesting within one thread needs the table.
std::map<std::string, Hold>& holds() {
  thread_local std::map<std::string, Hold> table;
  return table;
}

// Waits for the flock; false (errno EWOULDBLOCK) when `limit` passes first.
bool take_flock(int fd, std::optional<std::chrono::milliseconds> limit) {
  if (!limit) {
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }
  const Clock::time_point give_up = Clock::now() + *limit;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (Clock::now() >= give_up) {
      errno = EWOULDBLOCK;
      return false;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace

std::expected<FolderLock, std::string> FolderLock::acquire(const fs::path& folder) {
  if (in_inline_command()) {
    return acquire_within(folder, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      kInlineFolderWait));
  }
  return acquire_within(folder, std::nullopt);
}

std::expected<FolderLock, std::string> FolderLock::acquire_within(
    const fs::path& folder, std::optional<std::chrono::milliseconds> limit) {
  std::string key = folder.lexically_normal().string();
  auto& table = holds();
  if (const auto held = table.find(key); held != table.end()) {
    ++held->second.depth;
    return FolderLock(std::move(key));
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(could_not_read(folder, errno));
  if (!take_flock(fd, limit)) {
    const int failure = errno;
    ::close(fd);
    if (failure == EWOULDBLOCK) return std::unexpected(std::string(kFolderBusyMessage));
    return std::unexpected(could_not_read(folder, failure));
  }
  table.emplace(key, Hold{fd, 1});
  return FolderLock(std::move(key));
}

FolderLock::~FolderLock() {
  if (key_.empty()) return;
  auto& table = holds();
  const auto held = table.find(key_);
  if (held == table.end()) return;
  if (--held->second.depth > 0) return;
  // Closing the last descriptor of the open file description releases the flock.
  ::close(held->second.fd);
  table.erase(held);
}

}  // namespace lw
