// Sealing and opening the media library's protected files with the signed-in session.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "main/platform.h"
#include "media/media_store.h"
#include "vault/crypto.h"
#include "vault/secret_bytes.h"

namespace lw {

// The largest sealed file that holds at most `plain` bytes: the Base64 of the encrypted
// blob and room for the envelope's other fields.
std::size_t sealed_size_limit(std::size_t plain);

// The key new files are signed with: the next signing key during a key rotation, else the
// signing key; null for a viewer.
const SigningKeyPair* media_signing_key(const SignedInSession& session);

// Nothing when the session can write files of the owner key: else "You don't have access
// to that part of the library." (no data key for the scope) or "You can only view this
// data." (no signing key), checked in that order.
std::expected<void, std::string> check_media_write_keys(const SignedInSession& session,
                                                        std::string_view owner_key);

// The envelope of `content` as kind and id, encrypted with the write key of `owner_key`
// and signed by the session. Fails as check_media_write_keys or seal_protected_file.
std::expected<std::string, std::string> seal_media_content(Platform& platform,
                                                           const SignedInSession& session,
                                                           std::string_view kind,
                                                           std::string_view id,
                                                           std::string_view owner_key,
                                                           std::string_view content);

// The content of a sealed media file of the expected kind and id, opened with the
// session's keys after the vault the session trusts gave the signing keys. Fails with the
// vault's sentences, `display_name` + " is damaged.", or open_envelope's sentences.
std::expected<SecretBytes, std::string> open_media_content(const MediaContext& context,
                                                           std::string_view bytes,
                                                           std::string_view kind,
                                                           std::string_view id,
                                                           std::string_view display_name);

}  // namespace lw
