// The media library when protection is switched on (its plain images and index sealed with
// the new shared key) and the opening of a person's private file with a given key.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "main/platform.h"
#include "vault/crypto.h"
#include "vault/media_protection.h"
#include "vault/secret_bytes.h"

namespace lw {

// Seals every usable record's plain image whose file can be read as "media/<id>.bin" and
// the index of those records as "media/library.bin", all under the key "shared" and signed
// with `signing_key`; a record whose file is gone is left out. Gives the plain files to
// delete once protection is on ("library.json", the images and the plain thumbnails) and
// the converted images with their plain bytes; a folder without "library.json" and without
// records gives two empty lists. Fails with "The media library is damaged." or a writing
// sentence; what was written so far stays beside the plain files.
std::expected<MediaConversion, std::string> protect_media_library(
    Platform& platform, const std::filesystem::path& data_folder, const SecretKey& shared_key,
    const SigningKeyPair& signing_key);

// The plain content of a private media file (kind "media" or "media-index") checked
// against the given id and owner key and one of `signing_keys`, decrypted with `data_key`.
// Fails with "An image is damaged." (malformed), "A private image was changed outside the
// app." (kind, id, key or signature does not match) or "A private image could not be
// opened." (does not decrypt).
std::expected<SecretBytes, std::string> open_private_image(std::string_view bytes,
                                                           std::string_view kind,
                                                           std::string_view id,
                                                           std::string_view owner_key,
                                                           std::span<const PublicKey> signing_keys,
                                                           const SecretKey& data_key);

// The media store's part in switching protection on.
struct StoreMediaLibrary : MediaLibraryProtection {
  // protect_media_library.
  std::expected<MediaConversion, std::string> protect(Platform& platform,
                                                      const std::filesystem::path& data_folder,
                                                      const SecretKey& shared_key,
                                                      const SigningKeyPair& signing_key) override;
  // read_media_image of the converted record in the protected folder with the session.
  std::expected<std::string, std::string> read_back(const std::filesystem::path& data_folder,
                                                    const SignedInSession& session,
                                                    const ConvertedImage& image) override;
};

}  // namespace lw
