/*
 * Decides from the directory entry of "vault.json" alone, without opening or parsing the file.
 */
#include "vault/protection.h"

#include <cerrno>
#include <sys/stat.h>

namespace lw {

bool is_protected(const std::filesystem::path& data_folder) {
  struct stat info;
  if (::lstat((data_folder / "vault.json").c_str(), &info) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace lw
