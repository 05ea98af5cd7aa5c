// What switching protection on asks of the media library: converting the plain library
// into protected files, and reading a converted image back to check it. The media store
// supplies the real one (StoreMediaLibrary); tests put in their own.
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

}  // namespace lw
