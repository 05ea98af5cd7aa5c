// The primitives every protected format is made of: data keys and key pairs, encrypted
// blobs (XChaCha20-Poly1305), keys sealed to one person (the anonymous sealed box),
// Ed25519 signatures, and fresh random bytes from the Platform. Nothing here touches the
// disk; every secret lives in a buffer that wipes itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/platform.h"
#include "vault/secret_bytes.h"

namespace lw {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kTagBytes = 16;
// An encrypted blob is nonce, ciphertext, tag: this much longer than its plaintext.
inline constexpr std::size_t kBlobOverhead = kNonceBytes + kTagBytes;
// A sealed box is ephemeral public key, tag, ciphertext: this much longer than its plaintext.
inline constexpr std::size_t kSealOverhead = 32 + kTagBytes;
inline constexpr std::size_t kSignatureBytes = 64;

using PublicKey = std::array<std::uint8_t, kKeyBytes>;
using Signature = std::array<std::uint8_t, kSignatureBytes>;

// An Ed25519 key pair (signing, next signing, admin): the secret is the 32-byte seed.
struct SigningKeyPair {
  SecretKey seed;
  PublicKey public_key{};

  SigningKeyPair clone() const { return {seed.clone(), public_key}; }
};

// An X25519 key pair (person, audit, the ephemeral key of a sealed box).
struct BoxKeyPair {
  SecretKey secret;
  PublicKey public_key{};

  BoxKeyPair clone() const { return {secret.clone(), public_key}; }
};

// The bytes of a text, viewed in place.
inline std::span<const std::uint8_t> byte_span(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Fills `out` from the Platform's entropy source. Fails with "Could not get random bytes
// from the system: " and the reason; there is no fallback source.
std::expected<void, std::string> fill_random(Platform& platform, std::span<std::uint8_t> out);

// A new random 32-byte key (data key, private media key). Fails as fill_random.
std::expected<SecretKey, std::string> random_key(Platform& platform);

// Nonce, ciphertext and tag of `plaintext` under `key`, bound to `associated` (which is not
// stored). Fails only when the random source fails (as fill_random).
std::expected<std::string, std::string> aead_encrypt(Platform& platform, const SecretKey& key,
                                                     std::string_view associated,
                                                     std::span<const std::uint8_t> plaintext);

// The plaintext of a blob made by aead_encrypt. Fails with "The data is damaged (too
// short)." under 40 bytes, and "Could not decrypt." when the tag does not verify (wrong key,
// wrong associated text, altered bytes); nothing is decrypted before the tag checks.
std::expected<SecretBytes, std::string> aead_decrypt(const SecretKey& key,
                                                     std::span<const std::uint8_t> blob,
                                                     std::string_view associated);

// A new Ed25519 key pair from a random 32-byte seed. Fails as fill_random.
std::expected<SigningKeyPair, std::string> generate_key_pair(Platform& platform);

// The Ed25519 key pair of a seed, its public key computed; nothing when no seed is given.
std::optional<SigningKeyPair> key_pair_from_secret(const std::optional<SecretKey>& seed);
SigningKeyPair key_pair_from_secret(const SecretKey& seed);

// A new X25519 key pair from 32 random bytes (clamped by X25519 itself when used). Fails as
// fill_random.
std::expected<BoxKeyPair, std::string> generate_box_key_pair(Platform& platform);

// The X25519 key pair of a secret, its public key computed. Never fails.
BoxKeyPair box_key_pair_from_secret(const SecretKey& secret);

// An anonymous sealed box of `plaintext` for `recipient`: a fresh ephemeral public key, the
// tag, the ciphertext; the nonce is BLAKE2b-192 of the ephemeral and the recipient public
// key. The ephemeral secret is wiped. Fails as fill_random, or with "A key could not be
// sealed." when `recipient` is a degenerate X25519 key (no shared secret).
std::expected<std::string, std::string> seal_to_public_key(
    Platform& platform, const PublicKey& recipient, std::span<const std::uint8_t> plaintext);

// seal_to_public_key as Base64 text: what a grant, `own` or `ownEscrow` stores.
std::expected<std::string, std::string> seal_key(Platform& platform, const PublicKey& recipient,
                                                 std::span<const std::uint8_t> plaintext);

// The plaintext of a sealed box for `recipient`. Fails with "A key could not be opened."
// when the box does not open with that key pair (too short, altered, sealed to another).
std::expected<SecretBytes, std::string> open_sealed_box(const BoxKeyPair& recipient,
                                                        std::span<const std::uint8_t> box);

// The plaintext of a SealedKey text. Fails with "The vault is damaged (bad base64)." or as
// open_sealed_box.
std::expected<SecretBytes, std::string> open_sealed_key(const BoxKeyPair& recipient,
                                                        std::string_view sealed_text);

// Exactly 32 bytes as a key. Fails with "The vault is damaged (a key has the wrong
// length)." for any other length.
std::expected<SecretKey, std::string> key_from_bytes(std::span<const std::uint8_t> bytes);

// Exactly 32 bytes as a public key; fails as key_from_bytes.
std::expected<PublicKey, std::string> public_key_from_bytes(std::string_view bytes);

// A public key from its Base64 text. Fails with "The vault is damaged (bad base64)." or as
// key_from_bytes.
std::expected<PublicKey, std::string> public_key_from_base64(std::string_view text);

// The Ed25519 signature of `message` by the key pair. Never fails.
Signature sign_message(const SigningKeyPair& key_pair, std::span<const std::uint8_t> message);

// True when `signature` is exactly 64 bytes and a valid Ed25519 signature of `message` by
// `public_key`; false for anything else.
bool verify_signature(const PublicKey& public_key, std::span<const std::uint8_t> message,
                      std::span<const std::uint8_t> signature);
bool verify_signature(const PublicKey& public_key, std::span<const std::uint8_t> message,
                      std::string_view signature);

// True when the 32 bytes are the canonical encoding of an Ed25519 point of the prime-order
// group: the public half of some seed.
bool is_valid_signing_key(const PublicKey& public_key);

// Drops the key pairs, every secret overwritten with zeros.
void wipe_key_pairs(std::vector<BoxKeyPair>& key_pairs);

}  // namespace lw
