// What removing a person asks of the media library: moving that person's private images
// into the shared library before their key leaves the vault, so no image is left that
// nobody can open.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/platform.h"
#include "vault/secret_bytes.h"
#include "vault/signed_in_session.h"

namespace lw {

using Json = nlohmann::json;

// "media/own-" + the first 16 hex digits of SHA-256 of the person id + ".bin".
std::filesystem::path private_index_path(const std::filesystem::path& data_folder,
                                         std::string_view person_id);

struct PrivateImageStore {
  virtual ~PrivateImageStore() = default;

  // Moves the private images of `person_id`, opened with their recovered private media key,
  // into the shared library (taking the media lock after the session lock the caller
  // holds). Nothing to do when the person has no private index. Fails with a sentence;
  // images already moved then stay moved.
  virtual std::expected<void, std::string> move_to_shared(
      Platform& platform, const std::filesystem::path& data_folder, SignedInSession& admin,
      std::string_view person_id, const SecretKey& own_key) = 0;
};

// The move done by the media store.
struct StorePrivateImages : PrivateImageStore {
  // Under the media lock: nothing when the person has no private index. Otherwise the
  // index is opened with `own_key` ("The media library is damaged." when it is no sealed
  // index or holds no JSON); each image that opens is stored in the shared library under
  // the id of its bytes (once: one already there is not stored again) with its record.
  // An image that does not open is left where it is. Then the shared index is written
  // (keeping the day's first state), and only then the moved images' private files and
  // thumbnails and the private index are deleted. Fails with the reading, vault, envelope
  // and writing sentences; every private file then stays.
  std::expected<void, std::string> move_to_shared(Platform& platform,
                                                  const std::filesystem::path& data_folder,
                                                  SignedInSession& admin,
                                                  std::string_view person_id,
                                                  const SecretKey& own_key) override;
};

}  // namespace lw
