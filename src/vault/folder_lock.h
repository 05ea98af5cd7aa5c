// The folder lock: an exclusive flock on the data folder itself, held by everything that
// writes protected files, "vault.json" or the activity log, so a second Ledgerwick process
// on the same folder never interleaves with this one. It is taken after the session lock
// and before the media lock. A thread that already holds it for a folder takes it again
// at no cost, so a writer may call another writer.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <expected>
#include <filesystem>
#include <string>

namespace lw {

// What an inline command answers when another process keeps the folder locked.
inline constexpr std::string_view kFolderBusyMessage =
    "The data folder is busy in another Ledgerwick window.";

// How long an inline command waits for the folder lock before giving up.
inline constexpr std::chrono::seconds kInlineFolderWait{5};

class FolderLock {
 public:
  // Takes the lock on `folder`. On a thread running an inline command it gives up after
  // kInlineFolderWait with kFolderBusyMessage; elsewhere it waits as long as it takes.
  // Fails with "Could not read <folder>: <reason>" when the folder cannot be opened.
  static std::expected<FolderLock, std::string> acquire(const std::filesystem::path& folder);

  // The same with an explicit limit (tests); nullopt waits without one.
  static std::expected<FolderLock, std::string> acquire_within(
      const std::filesystem::path& folder, std::optional<std::chrono::milliseconds> limit);

  FolderLock(FolderLock&& other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // Releases the lock when this is the thread's outermost hold of it.
  ~FolderLock();

 private:
  explicit FolderLock(std::string key) : key_(std::move(key)) {}
  std::string key_;  // the folder as this thread's table knows it; empty once moved from
};

}  // namespace lw
