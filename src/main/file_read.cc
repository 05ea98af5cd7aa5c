#include "main/file_read.h"

#include "main/beneath.h"

namespace lw {

std::expected<std::string, int> read_whole_file(const std::filesystem::path& path,
                                                std::size_t limit) {
  // The file's own folder is the root: only the last name is guarded against links.
  return read_file_beneath(path.parent_path(), path, limit);
}

}  // namespace lw
