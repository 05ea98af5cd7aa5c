// What switching protection on asks of the media library: converting the plain library
// into protected files, and reading a converted image back to check it. The media store
// supplies the real conversion; until it exists, NoMediaLibrary stands in and refuses any
// folder that has a plain library, so no image is ever left readable in a protected one.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/platform.h"
#include "vault/crypto.h"
#include "vault/signed_in_session.h"

namespace lw {

using Json = nlohmann::json;

// One image the conversion sealed: its library record and its plain bytes.
struct ConvertedImage {
  Json record;
  std::string bytes;
};

// What a conversion did: the plain files to delete once protection is on, and the images
// to read back before that.
struct MediaConversion {
  std::vector<std::filesystem::path> plain_files;
  std::vector<ConvertedImage> images;
};

struct MediaLibraryProtection {
  virtual ~MediaLibraryProtection() = default;

  // Seals the plain library's images and index with the shared key, signed with the
  // signing key, beside the plain files (which stay). Fails with a sentence; files already
  // written then stay.
  virtual std::expected<MediaConversion, std::string> protect(
      Platform& platform, const std::filesystem::path& data_folder, const SecretKey& shared_key,
      const SigningKeyPair& signing_key) = 0;

  // The bytes of a converted image read back through the protected library with the
  // session's keys, or the reader's sentence.
  virtual std::expected<std::string, std::string> read_back(
      const std::filesystem::path& data_folder, const SignedInSession& session,
      const ConvertedImage& image) = 0;
};

// The stand-in while the media store does not exist: a folder without "media/library.json"
// has nothing to convert; one with it is refused, since its images cannot be protected yet.
struct NoMediaLibrary : MediaLibraryProtection {
  // Two empty lists, or "The media library can't be protected by this version of the app,
  // so protection can't be switched on while it holds images.".
  std::expected<MediaConversion, std::string> protect(Platform& platform,
                                                      const std::filesystem::path& data_folder,
                                                      const SecretKey& shared_key,
                                                      const SigningKeyPair& signing_key) override;
  // Never reached, as protect converts nothing; fails with the same refusal.
  std::expected<std::string, std::string> read_back(const std::filesystem::path& data_folder,
                                                    const SignedInSession& session,
                                                    const ConvertedImage& image) override;
};

}  // namespace lw
