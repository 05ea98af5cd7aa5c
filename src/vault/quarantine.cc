/*
 * Works out the target from the file's path below the data folder, creates the parent folders,
 * then tries one name after another until a rename succeeds. After the move it syncs the folder
 * that lost the entry and the one that gained it.
 */
#include "vault/quarantine.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "main/file_errors.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxCandidates = 1000;

void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<std::string> move_to_quarantine(const fs::path& data_folder, const fs::path& file) {
  const fs::path relative = file.lexically_relative(data_folder);
  const fs::path target = data_folder / "quarantine" / relative;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::nullopt;
  for (int n = 0; n < kMaxCandidates; ++n) {
    const fs::path candidate =
        n == 0 ? target : fs::path(target.string() + "." + std::to_string(n));
    // RENAME_NOREPLACE joins the check and the move in one step: a name taken meanwhile gives
    // EEXIST and the next number is tried.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      sync_folder(file.parent_path());
      sync_folder(candidate.parent_path());
      return path_text(candidate.lexically_relative(data_folder));
    }
    if (errno != EEXIST) break;
  }
  return std::nullopt;
}

}  // namespace lw
