/*
 * Turns libsodium calls into the vault's encrypted blobs, sealed boxes and signatures. Random
 * bytes pass through fill_random, so keys, nonces and ephemeral secrets share one source and one
 * failure message, which each caller hands upwards. Encryption and sealing size their output once
 * and let libsodium write straight into it; the opening functions check the length before they
 * subtract the overhead. Key pairs are kept as a 32-byte secret plus its public key, and the
 * longer form that Ed25519 signing needs is built again when used. Apart from libsodium's one-time
 * start, which ensure_sodium runs before the library is used, no state is kept between calls.
 */
#include "vault/crypto.h"

#include <cstring>

#include <sodium.h>

#include "vault/base64.h"

namespace lw {
namespace {

// Shared by the secret and the public key readers, so a wrong length reads the same whichever half
// it was found in.
constexpr const char* kWrongKeyLength = "The vault is damaged (a key has the wrong length).";

// The header spells these sizes as plain numbers and does not include libsodium. The checks tie
// both together at compile time: buffers are sized by our constants but filled by libsodium to its
// own, so a difference would write or read past their ends.
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kKeyBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kNonceBytes);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kTagBytes);
static_assert(crypto_box_SEALBYTES == kSealOverhead);
static_assert(crypto_box_MACBYTES == kTagBytes);
static_assert(crypto_sign_SEEDBYTES == kKeyBytes);
static_assert(crypto_sign_BYTES == kSignatureBytes);

// libsodium picks its fastest code paths once; every entry point that computes calls this.
void ensure_sodium() {
  // The initializer of a local static runs once even when several threads arrive together, and the
  // later ones wait for it. sodium_init gives 1 when the library was already started, hence the
  // test for not negative.
  static const bool ready = [] { return sodium_init() >= 0; }();
  (void)ready;
}

// Views the text in place for libsodium, which takes unsigned bytes. The length travels
// separately, so the text needs no terminating zero.
const unsigned char* text_bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::expected<void, std::string> fill_random(Platform& platform, std::span<std::uint8_t> out) {
  if (auto filled = platform.random_bytes(out); !filled) {
    sodium_memzero(out.data(), out.size());  // never hand on a half-filled buffer
    return std::unexpected("Could not get random bytes from the system: " + filled.error());
  }
  return {};
}

std::expected<SecretKey, std::string> random_key(Platform& platform) {
  SecretKey key;
  if (auto filled = fill_random(platform, key.bytes()); !filled) {
    return std::unexpected(filled.error());
  }
  return key;
}

// The blob is laid out in one allocation. A plaintext of 5 bytes gives 45: the nonce in bytes 0 to
// 23, the ciphertext in 24 to 28 and the tag in 29 to 44.
std::expected<std::string, std::string> aead_encrypt(Platform& platform, const SecretKey& key,
                                                     std::string_view associated,
                                                     std::span<const std::uint8_t> plaintext) {
  ensure_sodium();
  std::string blob(kNonceBytes + plaintext.size() + kTagBytes, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(blob.data());
  // Every blob draws a new nonce, because two blobs under one key and one nonce would betray how
  // their plaintexts differ. At 24 random bytes a repeat is too unlikely to matter, so no counter
  // has to be stored.
  if (auto filled = fill_random(platform, std::span(out, kNonceBytes)); !filled) {
    return std::unexpected(filled.error());
  }
  unsigned long long written = 0;
  // Reads the nonce from the front of the blob and writes ciphertext and tag right behind it.
  // `written` is not needed afterwards, as the length is known beforehand; the nullptr is a secret
  // nonce this cipher does not use.
  crypto_aead_xchacha20poly1305_ietf_encrypt(out + kNonceBytes, &written, plaintext.data(),
                                             plaintext.size(), text_bytes(associated),
                                             associated.size(), nullptr, out, key.data());
  return blob;
}

std::expected<SecretBytes, std::string> aead_decrypt(const SecretKey& key,
                                                     std::span<const std::uint8_t> blob,
                                                     std::string_view associated) {
  ensure_sodium();
  // Must come before the subtractions below: sizes are unsigned, so a blob of 39 bytes would wrap
  // to a huge plaintext length. Exactly 40 bytes is allowed and stands for an empty plaintext.
  if (blob.size() < kBlobOverhead) {
    return std::unexpected(std::string("The data is damaged (too short)."));
  }
  SecretBytes plaintext(blob.size() - kBlobOverhead);
  unsigned long long written = 0;
  // The tag covers the ciphertext and the associated text, so `associated` must be byte for byte
  // what aead_encrypt was given. A wrong key and altered data look alike here; open_key_ring
  // relies on that and puts its caller's message in place of this one.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          plaintext.data(), &written, nullptr, blob.data() + kNonceBytes,
          blob.size() - kNonceBytes, text_bytes(associated), associated.size(), blob.data(),
          key.data()) != 0) {
    return std::unexpected(std::string("Could not decrypt."));
  }
  return plaintext;
}

std::expected<SigningKeyPair, std::string> generate_key_pair(Platform& platform) {
  auto seed = random_key(platform);
  if (!seed) return std::unexpected(seed.error());
  return key_pair_from_secret(*seed);
}

SigningKeyPair key_pair_from_secret(const SecretKey& seed) {
  ensure_sodium();
  // The pair gets its own clone, so the caller's seed stays the caller's to keep or drop.
  SigningKeyPair pair{seed.clone(), {}};
  // libsodium's signing key is 64 bytes, the seed followed by the public key. It is needed here
  // just as an output; the pair keeps the seed, from which sign_message makes it again.
  SecretArray<crypto_sign_SECRETKEYBYTES> expanded;
  crypto_sign_seed_keypair(pair.public_key.data(), expanded.data(), seed.data());
  return pair;
}

std::optional<SigningKeyPair> key_pair_from_secret(const std::optional<SecretKey>& seed) {
  if (!seed) return std::nullopt;
  // The dereferenced seed is a SecretKey, so this picks the overload above and does not call
  // itself.
  return key_pair_from_secret(*seed);
}

std::expected<BoxKeyPair, std::string> generate_box_key_pair(Platform& platform) {
  auto secret = random_key(platform);
  if (!secret) return std::unexpected(secret.error());
  return box_key_pair_from_secret(*secret);
}

BoxKeyPair box_key_pair_from_secret(const SecretKey& secret) {
  ensure_sodium();
  BoxKeyPair pair{secret.clone(), {}};
  crypto_scalarmult_base(pair.public_key.data(), secret.data());
  return pair;
}

std::expected<std::string, std::string> seal_to_public_key(
    Platform& platform, const PublicKey& recipient, std::span<const std::uint8_t> plaintext) {
  // The sealed box of libsodium, built here from its parts so that the ephemeral secret
  // comes from the Platform's random source like every other secret.
  ensure_sodium();
  auto ephemeral = generate_box_key_pair(platform);
  if (!ephemeral) return std::unexpected(ephemeral.error());
  // The nonce is not stored: crypto_box_seal_open computes it again from the first 32 bytes of the
  // box and the recipient's public key. The order of the two updates, the missing hash key and the
  // output length of 24 must therefore stay as they are, or existing and new boxes would no longer
  // open.
  std::array<std::uint8_t, crypto_box_NONCEBYTES> nonce{};
  crypto_generichash_state hash;
  crypto_generichash_init(&hash, nullptr, 0, nonce.size());
  crypto_generichash_update(&hash, ephemeral->public_key.data(), ephemeral->public_key.size());
  crypto_generichash_update(&hash, recipient.data(), recipient.size());
  crypto_generichash_final(&hash, nonce.data(), nonce.size());

  // Sealing a 32-byte key gives 80 bytes: the ephemeral public key in 0 to 31, the tag in 32 to 47
  // and the ciphertext in 48 to 79.
  std::string box(kSealOverhead + plaintext.size(), '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(box.data());
  std::memcpy(out, ephemeral->public_key.data(), ephemeral->public_key.size());
  // crypto_box_easy writes the tag and then the ciphertext, right after the public key.
  if (crypto_box_easy(out + ephemeral->public_key.size(), plaintext.data(), plaintext.size(),
                      nonce.data(), recipient.data(), ephemeral->secret.data()) != 0) {
    return std::unexpected(std::string("A key could not be sealed."));
  }
  return box;  // the ephemeral secret is wiped as `ephemeral` goes
}

std::expected<std::string, std::string> seal_key(Platform& platform, const PublicKey& recipient,
                                                 std::span<const std::uint8_t> plaintext) {
  auto box = seal_to_public_key(platform, recipient, plaintext);
  if (!box) return std::unexpected(box.error());
  return encode_base64(*box);
}

std::expected<SecretBytes, std::string> open_sealed_box(const BoxKeyPair& recipient,
                                                        std::span<const std::uint8_t> box) {
  ensure_sodium();
  // Keeps the subtraction below from wrapping, as in aead_decrypt; a box of exactly 48 bytes holds
  // an empty plaintext.
  if (box.size() < kSealOverhead) {
    return std::unexpected(std::string("A key could not be opened."));
  }
  SecretBytes plaintext(box.size() - kSealOverhead);
  // The public key is needed as well as the secret, because the nonce is hashed from it. A pair
  // whose halves do not belong together fails here even when its secret is the right one.
  if (crypto_box_seal_open(plaintext.data(), box.data(), box.size(),
                           recipient.public_key.data(), recipient.secret.data()) != 0) {
    return std::unexpected(std::string("A key could not be opened."));
  }
  return plaintext;
}

std::expected<SecretBytes, std::string> open_sealed_key(const BoxKeyPair& recipient,
                                                        std::string_view sealed_text) {
  auto box = decode_base64(sealed_text);
  if (!box) return std::unexpected(box.error());
  // The span looks into `box`, which lives until the return; the plaintext comes back in a buffer
  // of its own.
  return open_sealed_box(recipient, byte_span(*box));
}

std::expected<SecretKey, std::string> key_from_bytes(std::span<const std::uint8_t> bytes) {
  // first<kKeyBytes>() is undefined on a shorter span, so the length has to be settled first.
  if (bytes.size() != kKeyBytes) return std::unexpected(std::string(kWrongKeyLength));
  return SecretKey(bytes.first<kKeyBytes>());
}

// Checks the length alone, which suits X25519 and Ed25519 keys alike. Whether the bytes are a
// point on the signing curve is a question for is_valid_signing_key.
std::expected<PublicKey, std::string> public_key_from_bytes(std::string_view bytes) {
  if (bytes.size() != kKeyBytes) return std::unexpected(std::string(kWrongKeyLength));
  PublicKey key;
  std::memcpy(key.data(), bytes.data(), key.size());
  return key;
}

std::expected<PublicKey, std::string> public_key_from_base64(std::string_view text) {
  auto bytes = decode_base64(text);
  if (!bytes) return std::unexpected(bytes.error());
  return public_key_from_bytes(*bytes);
}

Signature sign_message(const SigningKeyPair& key_pair, std::span<const std::uint8_t> message) {
  ensure_sodium();
  // libsodium signs with seed and public key side by side. The public half is derived
  // from the seed again rather than taken from the pair, so a pair put together wrongly can
  // never sign with a mismatched public key; the expanded copy is wiped on return.
  SecretArray<crypto_sign_SECRETKEYBYTES> expanded;
  // Receives an output that libsodium insists on; the copy used for signing is the second half of
  // `expanded`.
  PublicKey derived{};
  crypto_sign_seed_keypair(derived.data(), expanded.data(), key_pair.seed.data());
  Signature signature{};
  // The nullptr declines the signature's length, which for Ed25519 is 64 bytes whatever the
  // message.
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                       expanded.data());
  return signature;
}

bool verify_signature(const PublicKey& public_key, std::span<const std::uint8_t> message,
                      std::span<const std::uint8_t> signature) {
  ensure_sodium();
  // libsodium takes a bare pointer and reads 64 bytes from it, so a shorter signature has to be
  // turned away before the call.
  if (signature.size() != kSignatureBytes) return false;
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     public_key.data()) == 0;
}

bool verify_signature(const PublicKey& public_key, std::span<const std::uint8_t> message,
                      std::string_view signature) {
  // byte_span changes the argument's type, which leads to the overload above.
  return verify_signature(public_key, message, byte_span(signature));
}

bool is_valid_signing_key(const PublicKey& public_key) {
  ensure_sodium();
  return crypto_core_ed25519_is_valid_point(public_key.data()) == 1;
}

void wipe_key_pairs(std::vector<BoxKeyPair>& key_pairs) {
  key_pairs.clear();  // each secret wipes itself as it is destroyed
}

}  // namespace lw
