/*
 * Maps owners, records and ids to file names, and tells from a name whether a file belongs to the
 * library. A record or id that fails its check gives no path, so callers must test the result
 * before use. A new kind of name has to be taught to is_media_file too.
 */
#include "media/media_paths.h"

#include "main/helpers.h"
#include "media/image_type.h"

namespace lw {
namespace fs = std::filesystem;

fs::path media_folder(const fs::path& data_folder) { return data_folder / "media"; }

fs::path media_index_path(const fs::path& data_folder, bool protected_folder,
                          const MediaOwner& owner) {
  if (!owner) return media_folder(data_folder) / (protected_folder ? "library.bin" : "library.json");
  // `protected_folder` plays no part here: a person's index ends in ".bin" either way.
  return media_folder(data_folder) / ("own-" + hash_sha256_hex(*owner).substr(0, 16) + ".bin");
}

bool is_usable_media_record(const Json& record) {
  return record.is_object() && is_media_id(get_text_field(record, "id")) &&
         is_media_extension(get_text_field(record, "ext"));
}

std::optional<fs::path> media_file_path(const fs::path& data_folder, bool protected_folder,
                                        const Json& record) {
  if (!is_usable_media_record(record)) return std::nullopt;
  const std::string id = get_text_field(record, "id");
  const std::string ext = protected_folder ? "bin" : get_text_field(record, "ext");
  return media_folder(data_folder) / (id + "." + ext);
}

std::optional<fs::path> thumbnail_path(const fs::path& data_folder, bool protected_folder,
                                       std::string_view id) {
  if (!is_media_id(id)) return std::nullopt;
  return media_folder(data_folder) / "thumbs" /
         (std::string(id) + (protected_folder ? ".bin" : ".thumb"));
}

bool is_media_file(const fs::path& relative) {
  const std::string name = relative.filename().string();
  if (name.ends_with(".tmp")) return false;
  // Must come before the id test, which a thumbnail such as "thumbs/<id>.bin" would pass.
  if (relative.parent_path().filename() == "thumbs") return false;
  if (name == "library.json" || name == "library.bin") return true;
  if (name.starts_with("own-") && name.ends_with(".bin")) return true;
  // Without a dot, find gives npos and the whole name is tested.
  return is_media_id(std::string_view(name).substr(0, name.find('.')));
}

}  // namespace lw
