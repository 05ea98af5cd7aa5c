/*
 * Takes a file's identity from a single lstat, joining the change time's seconds and nanoseconds:
 * 2 s and 5 ns give 2000000005.
 */
#include "vault/known_data_files.h"

#include <sys/stat.h>

namespace lw {

std::optional<DataFileIdentity> data_file_identity(const std::filesystem::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  constexpr std::int64_t kNs = 1000000000;
  return DataFileIdentity{identity_of(info), info.st_ctim.tv_sec * kNs + info.st_ctim.tv_nsec};
}

}  // namespace lw
