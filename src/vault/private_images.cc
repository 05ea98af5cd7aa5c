#include "vault/private_images.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "main/beneath.h"
#include "main/file_errors.h"
#include "main/helpers.h"
#include "main/json_reader.h"
#include "media/media_commands.h"
#include "media/media_conversion.h"
#include "media/media_id.h"
#include "media/media_paths.h"
#include "media/media_sealing.h"
#include "media/media_store.h"
#include "vault/protected_file.h"
#include "vault/vault_document.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// An index this large is not one of ours and is not read whole into memory.
constexpr std::size_t kMostIndexBytes = 64u << 20;

bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }

// The day the shared index's first state is kept under: today's UTC date.
std::string today(Platform& platform) {
  const std::chrono::sys_seconds now{std::chrono::seconds(platform.unix_time())};
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(now)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

}  // namespace

std::filesystem::path private_index_path(const std::filesystem::path& data_folder,
                                         std::string_view person_id) {
  return data_folder / "media" / ("own-" + hash_sha256_hex(person_id).substr(0, 16) + ".bin");
}

std::expected<void, std::string> StorePrivateImages::move_to_shared(
    Platform& platform, const fs::path& data_folder, SignedInSession& admin,
    std::string_view person_id, const SecretKey& own_key) {
  auto media = media_lock();  // the caller holds the session lock
  const fs::path index_path = private_index_path(data_folder, person_id);
  const auto identity = identify_file_beneath(data_folder, index_path);
  if (!identity && is_missing(identity.error())) return {};

  auto vault = read_trusted_vault(data_folder, admin.keys);
  if (!vault) return std::unexpected(vault.error());
  auto signing_keys = collect_signing_keys(*vault);
  if (!signing_keys) return std::unexpected(signing_keys.error());

  const auto read = read_file_beneath(data_folder, index_path, kMostIndexBytes);
  if (!read) return std::unexpected(could_not_read(index_path, read.error()));
  const std::string owner_key = media_owner_key(std::string(person_id));
  // An index that is no sealed file at all is a damaged library, not a damaged image.
  if (auto shape = parse_protected_file(*read, kMediaLibraryFileName); !shape) {
    return std::unexpected(shape.error());
  }
  auto index_text =
      open_private_image(*read, "media-index", owner_key, owner_key, *signing_keys, own_key);
  if (!index_text) return std::unexpected(index_text.error());
  auto index = read_json(index_text->view());
  if (!index) return std::unexpected(std::string(kMediaDamaged));

  const MediaContext shared{data_folder, &admin};
  auto records = load_media_index(shared, std::nullopt);
  if (!records) return std::unexpected(records.error());

  // The private files go only once the shared index lists their images: a failure on the
  // way leaves every private image where it was, and the next attempt moves them again.
  struct Moved {
    fs::path file;
    std::string id;
  };
  std::vector<Moved> moved_files;
  const std::size_t image_limit = sealed_size_limit(kMostImageBytes);
  for (const Json& record : get_array_field(*index, "images")) {
    const auto path = media_file_path(data_folder, true, record);
    if (!path) continue;
    const std::string old_id = get_text_field(record, "id");
    const auto sealed = read_file_beneath(data_folder, *path, image_limit);
    if (!sealed) continue;
    auto bytes = open_private_image(*sealed, "media", old_id, owner_key, *signing_keys, own_key);
    if (!bytes) continue;
    const std::string_view image = bytes->view();

    Json moved = record;
    moved["id"] = make_media_id(image, std::nullopt);
    const bool already_there = std::any_of(records->begin(), records->end(), [&](const Json& r) {
      return r.is_object() && r.contains("id") && r["id"] == moved["id"];
    });
    if (!already_there) {
      if (auto written = write_media_file(platform, shared, moved, std::nullopt, image); !written) {
        return written;
      }
      records->push_back(std::move(moved));
    }
    moved_files.push_back({*path, old_id});
  }

  if (auto saved = save_media_index(platform, shared, std::nullopt, *records, today(platform));
      !saved) {
    return saved;
  }
  for (const Moved& done : moved_files) {
    (void)remove_file_beneath(data_folder, done.file);
    delete_thumbnails(data_folder, done.id);
  }
  (void)remove_file_beneath(data_folder, index_path);
  return {};
}

}  // namespace lw
