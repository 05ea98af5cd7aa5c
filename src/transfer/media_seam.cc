/*
 * Decides by name what belongs to the media library, and gathers its images by reading the index
 * and then the file each record points to. Unusable records and unreadable images are skipped one
 * by one, so the rest still come through.
 */
#include "transfer/media_seam.h"

#include <fcntl.h>

#include "main/helpers.h"
#include "transfer/safe_fs.h"

namespace lw {
namespace {

constexpr std::size_t kMaxImageBytes = 10485760;
constexpr std::size_t kMaxIndexBytes = 64u << 20;

bool is_image_id(std::string_view text) {
  if (text.size() != 32) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_image_ext(std::string_view ext) {
  return ext == "png" || ext == "jpg" || ext == "gif" || ext == "webp" || ext == "svg";
}

}  // namespace

bool is_media_library_file(std::string_view parent, std::string_view name) {
  if (name.ends_with(".tmp")) return false;
  if (parent == "thumbs") return false;
  if (name == "library.json" || name == "library.bin") return true;
  if (name.starts_with("own-") && name.ends_with(".bin")) return true;
  // For a name without a dot find gives npos and substr keeps the whole name, so a bare id counts
  // too.
  return is_image_id(name.substr(0, name.find('.')));
}

std::expected<std::vector<ExportImage>, std::string> collect_export_images(
    const std::filesystem::path& data_folder, const SignedInSession* session) {
  std::vector<ExportImage> images;
  if (session != nullptr) return images;
  auto root = open_folder(data_folder);
  if (!root) return images;
  auto index_text =
      read_beneath(root->get(), "media/library.json", Links::NotFollowed, kMaxIndexBytes);
  if (!index_text) return images;
  const Json index = Json::parse(*index_text, nullptr, false);
  if (index.is_discarded()) return std::unexpected(std::string("The media library is damaged."));
  // Valid JSON of another shape gives an empty list, not an error. The contains test must come
  // first, because operator[] on a const object requires the key to exist.
  if (!index.is_object() || !index.contains("images") || !index["images"].is_array()) {
    return images;
  }
  for (const Json& record : index["images"]) {
    if (!record.is_object()) continue;
    const std::string id = get_text_field(record, "id");
    const std::string ext = get_text_field(record, "ext");
    // Both texts become part of a path below; these checks keep "/" and ".." out of it.
    if (!is_image_id(id) || !is_image_ext(ext)) continue;
    auto bytes = read_beneath(root->get(), std::filesystem::path("media") / (id + "." + ext),
                              Links::NotFollowed, kMaxImageBytes);
    if (!bytes) continue;
    Json with_flag = record;
    with_flag["private"] = false;
    images.push_back({std::move(with_flag), std::move(*bytes)});
  }
  return images;
}

// One mutex serves the whole process, and it stays locked as long as the returned object holds it.
// A thread that already holds it must not call this again.
std::unique_lock<std::mutex> lock_media_library() {
  static std::mutex library;
  return std::unique_lock<std::mutex>(library);
}

}  // namespace lw
