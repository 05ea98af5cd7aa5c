/*
 * Stands in for a media library where there is none to convert: protect succeeds with an empty
 * conversion if the data folder holds no library index, and refuses otherwise.
 */
#include "vault/media_protection.h"

#include <sys/stat.h>

#include <cerrno>

namespace lw {
namespace {

constexpr const char* kCannotProtect =
    "The media library can't be protected by this version of the app, so protection can't be "
    "switched on while it holds images.";

}  // namespace

// Absent means that the file or a folder above it does not exist. Any other lstat error, such as
// EACCES, refuses, and so does a dangling link, which lstat still finds.
std::expected<MediaConversion, std::string> NoMediaLibrary::protect(
    Platform&, const std::filesystem::path& data_folder, const SecretKey&,
    const SigningKeyPair&) {
  struct stat info;
  // Anything under that name, even one that cannot be looked at, may hold a library.
  const bool absent = ::lstat((data_folder / "media" / "library.json").c_str(), &info) != 0 &&
                      (errno == ENOENT || errno == ENOTDIR);
  if (!absent) return std::unexpected(std::string(kCannotProtect));
  return MediaConversion{};
}

// protect hands out no images, so there is nothing this could read back.
std::expected<std::string, std::string> NoMediaLibrary::read_back(const std::filesystem::path&,
                                                                  const SignedInSession&,
                                                                  const ConvertedImage&) {
  return std::unexpected(std::string(kCannotProtect));
}

}  // namespace lw
