// A person's key ring: their X25519 secret and the admin key they trust, encrypted under a
// key derived from their password (for the recovery entry: the normalised recovery key).
// Only "keyring" and "salt" of a vault entry are made or read here.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "main/platform.h"
#include "vault/crypto.h"
#include "vault/password_key.h"
#include "vault/secret_bytes.h"

namespace lw {

// The Base64 texts a vault entry stores for its password.
struct LockedKeyRing {
  std::string salt;     // 16 random bytes
  std::string keyring;  // the encrypted key ring
};

// What an opened key ring holds.
struct OpenedKeyRing {
  SecretKey secret;      // the person's X25519 secret
  PublicKey admin_pub{};  // the admin key the person last trusted
};

// The key ring of `secret` and `admin_pub` under `password`: a fresh salt, the password key
// from Argon2id with `params` (wiped afterwards), the key ring sealed with it. Fails as
// fill_random or derive_password_key.
std::expected<LockedKeyRing, std::string> lock_key_ring(Platform& platform,
                                                        std::string_view password,
                                                        const KdfParams& params,
                                                        std::string_view person_id,
                                                        const SecretKey& secret,
                                                        const PublicKey& admin_pub);

// The Base64 key-ring text of {"adminPub", "secret"} encrypted under an already derived
// password key with a fresh nonce, bound to "keyring:" + the person's id; the plaintext
// never leaves a wiping buffer. Fails only when the random source fails.
std::expected<std::string, std::string> seal_key_ring(Platform& platform,
                                                      const SecretKey& password_key,
                                                      std::string_view person_id,
                                                      const SecretKey& secret,
                                                      const PublicKey& admin_pub);

// Opens a key-ring text with a password key. Fails with "The vault is damaged (bad
// base64)." when the text is not Base64, with `wrong_password` when it does not decrypt
// (another password, another person's ring, altered bytes), with "The vault is damaged."
// when the plaintext is not a JSON object, and with the Base64 or key-length sentences
// for its `secret` and `adminPub`.
std::expected<OpenedKeyRing, std::string> open_key_ring(const SecretKey& password_key,
                                                        std::string_view person_id,
                                                        std::string_view keyring_text,
                                                        std::string_view wrong_password);

}  // namespace lw
