#include "vault/private_images.h"

#include <sys/stat.h>

#include <cerrno>

#include "main/helpers.h"

namespace lw {

std::filesystem::path private_index_path(const std::filesystem::path& data_folder,
                                         std::string_view person_id) {
  return data_folder / "media" / ("own-" + hash_sha256_hex(person_id).substr(0, 16) + ".bin");
}

std::expected<void, std::string> NoPrivateImageStore::move_to_shared(
    Platform&, const std::filesystem::path& data_folder, SignedInSession&,
    std::string_view person_id, const SecretKey&) {
  struct stat info;
  // Anything under that name, even one that cannot be looked at, may hold images.
  const bool absent = ::lstat(private_index_path(data_folder, person_id).c_str(), &info) != 0 &&
                      (errno == ENOENT || errno == ENOTDIR);
  if (absent) return {};
  return std::unexpected(std::string(
      "This person's private images can't be moved by this version of the app, so they can't "
      "be removed yet."));
}

}  // namespace lw
