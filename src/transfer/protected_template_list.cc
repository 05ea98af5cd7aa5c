/*
 * Turns the file names in "templates" into sorted ids; if "templates" is itself a link it is not
 * opened, and the list is empty.
 */
#include "transfer/protected_template_list.h"

#include <fcntl.h>

#include <algorithm>

#include "main/template_store.h"
#include "transfer/safe_fs.h"

namespace lw {

std::vector<std::string> list_protected_templates(const std::filesystem::path& data_folder) {
  std::vector<std::string> ids;
  auto root = open_folder(data_folder);
  if (!root) return ids;
  auto folder = open_beneath(root->get(), "templates", O_RDONLY | O_DIRECTORY, Links::NotFollowed);
  if (!folder) return ids;
  auto names = list_names(folder->get());
  if (!names) return ids;
  for (const std::string& name : *names) {
    if (!name.ends_with(".bin")) continue;
    // Drops the four characters of ".bin": "abc.bin" gives "abc", and a file named just ".bin"
    // leaves an empty id for the check below.
    const std::string id = name.substr(0, name.size() - 4);
    // The id rule admits ASCII only, so it is valid UTF-8 too.
    if (is_valid_template_id(id)) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace lw
