/*
 * Seals content for the media library and opens it again with the keys of the signed-in session.
 * Sealing first checks that the session holds both a write key and a signing key; opening first
 * reads the vault, which supplies the signing keys a file is checked against. Nothing is kept
 * between calls.
 */
#include "media/media_sealing.h"

#include "vault/protected_file.h"
#include "vault/signed_in_session.h"
#include "vault/vault_document.h"

namespace lw {

std::size_t sealed_size_limit(std::size_t plain) {
  // The + 2 rounds up to whole groups of three: a 10-byte blob gives 12 / 3 * 4 = 16 characters,
  // where 10 / 3 * 4 would give 12.
  return (plain + kBlobOverhead + 2) / 3 * 4 + 4096;
}

const SigningKeyPair* media_signing_key(const SignedInSession& session) {
  return pick_signing_key(session.keys);
}

std::expected<void, std::string> check_media_write_keys(const SignedInSession& session,
                                                        std::string_view owner_key) {
  if (pick_write_key(session.keys, owner_key) == nullptr) {
    return std::unexpected(std::string(kNoLibraryAccess));
  }
  if (media_signing_key(session) == nullptr) return std::unexpected(std::string(kOnlyViewData));
  return {};
}

std::expected<std::string, std::string> seal_media_content(Platform& platform,
                                                           const SignedInSession& session,
                                                           std::string_view kind,
                                                           std::string_view id,
                                                           std::string_view owner_key,
                                                           std::string_view content) {
  // The two dereferences below rest on this check, made with the same session and owner key.
  if (auto allowed = check_media_write_keys(session, owner_key); !allowed) {
    return std::unexpected(allowed.error());
  }
  return seal_protected_file(platform, kind, id, owner_key,
                             *pick_write_key(session.keys, owner_key),
                             *media_signing_key(session), byte_span(content));
}

std::expected<SecretBytes, std::string> open_media_content(const MediaContext& context,
                                                           std::string_view bytes,
                                                           std::string_view kind,
                                                           std::string_view id,
                                                           std::string_view display_name) {
  // `context.session` must not be null here.
  const SessionKeys& keys = context.session->keys;
  // The vault is read before the bytes are parsed, so when both are bad the vault's sentence is
  // the one reported.
  const auto vault = read_trusted_vault(context.data_folder, keys);
  if (!vault) return std::unexpected(vault.error());
  const auto file = parse_protected_file(bytes, display_name);
  if (!file) return std::unexpected(file.error());
  const auto signing_keys = collect_signing_keys(*vault);
  if (!signing_keys) return std::unexpected(signing_keys.error());
  return open_envelope(*file, kind, id, keys, *signing_keys, display_name);
}

}  // namespace lw
