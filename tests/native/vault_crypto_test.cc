/*
 * Checks the vault's cryptographic building blocks: authenticated encryption, Ed25519 signatures,
 * keys sealed to an X25519 public key, and the buffers that hold secrets. Known answers pin the
 * byte formats, while round trips and altered inputs pin the failures with their exact texts.
 * Random bytes come from the test platform, which a test can script or make fail, and the script
 * must be set just before the call meant to use it. The sealed format is also compared with
 * libsodium's own functions, in both directions.
 */
#include "vault/crypto.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include "main/helpers.h"
#include "vault/base64.h"
#include "vault_test_platform.h"

namespace lw {
namespace {

using vault_testing::VaultTestPlatform;

// Reads two digits at a time, so "5051" gives the bytes 0x50 and 0x51. A single digit left at the
// end is dropped, and a pair that does not start with a hex digit makes std::stoi throw, which
// fails the test.
std::string from_hex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// The caller must pass at least 2 * N hex digits: the span has the fixed size N and is built
// without comparing it with the length of the decoded string.
template <std::size_t N>
SecretArray<N> secret_from_hex(std::string_view hex) {
  const std::string bytes = from_hex(hex);
  return SecretArray<N>(std::span<const std::uint8_t, N>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), N));
}

// Gives the bytes first, first + 1 and so on, wrapping after 0xFF. These are the same bytes that
// script_sequence hands out from the same start, so a test can rebuild a key the platform was
// scripted to produce.
SecretKey sequence_key(std::uint8_t first) {
  SecretKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

std::string hex_of(std::span<const std::uint8_t> bytes) { return encode_hex(bytes); }

// ---- encrypted blobs ------------------------------------------------------------------

TEST(VaultAead, MatchesTheXChaChaKnownAnswerWithNonceFirst) {
  // The AEAD_XChaCha20_Poly1305 test vector of the XChaCha draft (A.3.1).
  VaultTestPlatform platform;
  // The script gives 0x40 to 0x57, which are the 24 bytes the blob has to begin with.
  platform.script_sequence(0x40, 24);  // the nonce
  const SecretKey key = sequence_key(0x80);
  const std::string associated = from_hex("50515253c0c1c2c3c4c5c6c7");
  const std::string plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  const auto blob = aead_encrypt(platform, key, associated, byte_span(plaintext));
  ASSERT_TRUE(blob.has_value());
  // The first row is the nonce, the last row the 16-byte tag, and the rows between are the 114
  // bytes of ciphertext, as long as the plaintext. That makes 24 + 114 + 16 = 154 bytes.
  EXPECT_EQ(encode_hex(*blob),
            "404142434445464748494a4b4c4d4e4f5051525354555657"
            "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
            "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
            "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
            "21f9664c97637da9768812f615c68b13b52e"
            "c0875924c1c7987947deafd8780acf49");
  const auto opened = aead_decrypt(key, byte_span(*blob), associated);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->view(), plaintext);
}

TEST(VaultAead, RoundTripsAndDrawsAFreshNonceEachTime) {
  VaultTestPlatform platform;
  const SecretKey key = sequence_key(1);
  const std::string plaintext = "{\"invoices\":[]}";
  const auto first = aead_encrypt(platform, key, "data:shared:shared", byte_span(plaintext));
  const auto second = aead_encrypt(platform, key, "data:shared:shared", byte_span(plaintext));
  ASSERT_TRUE(first && second);
  // The 40 extra bytes are the 24-byte nonce and the 16-byte tag, so this 15-byte text becomes 55
  // bytes.
  EXPECT_EQ(first->size(), plaintext.size() + 40);
  // Key, head and plaintext are the same in both calls, so the blobs can differ only through the
  // nonce. Using a nonce twice under one key would reveal how the two plaintexts relate.
  EXPECT_NE(*first, *second);
  EXPECT_EQ(aead_decrypt(key, byte_span(*first), "data:shared:shared")->view(), plaintext);
  EXPECT_EQ(aead_decrypt(key, byte_span(*second), "data:shared:shared")->view(), plaintext);
}

TEST(VaultAead, EmptyPlaintextIsFortyBytesAndOneLessIsTooShort) {
  VaultTestPlatform platform;
  const SecretKey key = sequence_key(7);
  const auto blob = aead_encrypt(platform, key, "keyring:p-1", {});
  ASSERT_TRUE(blob.has_value());
  ASSERT_EQ(blob->size(), 40u);
  const auto opened = aead_decrypt(key, byte_span(*blob), "keyring:p-1");
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(opened->empty());

  // Without its first byte the blob has 39 bytes, fewer than nonce and tag need. The length must
  // be checked before decrypting, which is why the error is the one about length and not "Could
  // not decrypt."
  const auto cut = aead_decrypt(key, byte_span(std::string_view(*blob).substr(1)), "keyring:p-1");
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), "The data is damaged (too short).");
  EXPECT_EQ(aead_decrypt(key, {}, "keyring:p-1").error(), "The data is damaged (too short).");
}

TEST(VaultAead, AnyTamperingIsCouldNotDecrypt) {
  VaultTestPlatform platform;
  const SecretKey key = sequence_key(9);
  const std::string plaintext = "a secret invoice";
  // The plaintext has 16 bytes, so the blob has 56: the nonce at 0 to 23, the ciphertext at 24 to
  // 39 and the tag at 40 to 55. The positions altered below are therefore 0, 23, 24, 39, 40 and
  // 55, the first and last byte of each part.
  const std::string blob =
      aead_encrypt(platform, key, "data:issuer:a:issuer:a", byte_span(plaintext)).value();

  // One altered bit in the nonce, the ciphertext and the tag.
  for (const std::size_t at : {std::size_t{0}, std::size_t{23}, std::size_t{24},
                               blob.size() - 17, blob.size() - 16, blob.size() - 1}) {
    std::string altered = blob;
    altered[at] = static_cast<char>(altered[at] ^ 0x01);
    const auto opened = aead_decrypt(key, byte_span(altered), "data:issuer:a:issuer:a");
    ASSERT_FALSE(opened.has_value()) << at;
    EXPECT_EQ(opened.error(), "Could not decrypt.") << at;
  }
  // The same blob under another head (a file copied over another issuer's) or another key.
  EXPECT_EQ(aead_decrypt(key, byte_span(blob), "data:issuer:b:issuer:b").error(),
            "Could not decrypt.");
  // The head is authenticated but not stored in the blob, so the reader has to supply the same
  // one. Leaving it out fails just as a wrong one does.
  EXPECT_EQ(aead_decrypt(key, byte_span(blob), "").error(), "Could not decrypt.");
  EXPECT_EQ(aead_decrypt(sequence_key(10), byte_span(blob), "data:issuer:a:issuer:a").error(),
            "Could not decrypt.");
}

TEST(VaultRandom, AFailingSourceStopsEveryOperationThatNeedsIt) {
  VaultTestPlatform platform;
  // The platform's reason must come through unchanged behind the fixed first part of the message.
  platform.random_failure = "getrandom is not available";
  const std::string expected = "Could not get random bytes from the system: getrandom is not available";
  const SecretKey key = sequence_key(1);
  EXPECT_EQ(aead_encrypt(platform, key, "x", byte_span("y")).error(), expected);
  EXPECT_EQ(random_key(platform).error(), expected);
  EXPECT_EQ(generate_key_pair(platform).error(), expected);
  EXPECT_EQ(generate_box_key_pair(platform).error(), expected);
  // This pair is derived from a fixed secret because generating one would already fail here. The
  // random bytes that seal_key needs for its ephemeral key are then the one thing missing.
  const BoxKeyPair recipient = box_key_pair_from_secret(sequence_key(3));
  EXPECT_EQ(seal_key(platform, recipient.public_key, key.bytes()).error(), expected);
}

TEST(VaultRandom, AsksTheSourceForExactlyTheBytesNeeded) {
  VaultTestPlatform platform;
  platform.script_sequence(0x10, 32);
  const auto key = random_key(platform);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->data()[0], 0x10);
  EXPECT_EQ(key->data()[31], 0x2F);
  // One call must bring all 32 bytes, 0x10 to 0x2F. A key gathered in pieces would show up here as
  // a higher count.
  EXPECT_EQ(platform.random_calls, 1u);
}

// ---- signatures -----------------------------------------------------------------------

TEST(VaultSignature, MatchesTheEd25519KnownAnswer) {
  // Ed25519 test 1 of its standard: the empty message.
  const SecretKey seed =
      secret_from_hex<32>("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
  const SigningKeyPair pair = key_pair_from_secret(seed);
  EXPECT_EQ(hex_of(pair.public_key),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  // Ed25519 signatures are deterministic, so the exact bytes can be compared without scripting any
  // random source. The empty span is a valid message, not a missing one.
  const Signature signature = sign_message(pair, {});
  EXPECT_EQ(hex_of(signature),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bac"
            "c61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  EXPECT_TRUE(verify_signature(pair.public_key, {}, signature));
  EXPECT_TRUE(is_valid_signing_key(pair.public_key));
}

TEST(VaultSignature, ChecksFailForAnyChangeOrWrongLength) {
  VaultTestPlatform platform;
  const SigningKeyPair pair = generate_key_pair(platform).value();
  const SigningKeyPair other = generate_key_pair(platform).value();
  const std::string message = "data:shared:shared\n<blob>";
  const Signature signature = sign_message(pair, byte_span(message));
  EXPECT_TRUE(verify_signature(pair.public_key, byte_span(message), signature));
  // The message keeps its length and differs in one letter, so a check that compared just lengths
  // or the first part would not notice.
  EXPECT_FALSE(verify_signature(pair.public_key, byte_span("data:shared:sharee\n<blob>"),
                                signature));
  EXPECT_FALSE(verify_signature(other.public_key, byte_span(message), signature));
  Signature altered = signature;
  // Byte 10 lies in the first 32 bytes of the signature, the encoded point R.
  altered[10] ^= 0x80;
  EXPECT_FALSE(verify_signature(pair.public_key, byte_span(message), altered));
  // The signature is passed with its own length, so 63 bytes have to be refused before anything
  // reads 64 from them.
  const std::string short_signature(reinterpret_cast<const char*>(signature.data()), 63);
  EXPECT_FALSE(verify_signature(pair.public_key, byte_span(message), short_signature));
  // The first 64 bytes are the valid signature. The check therefore fails only if the extra byte
  // counts and is not silently cut off.
  const std::string long_signature =
      std::string(reinterpret_cast<const char*>(signature.data()), 64) + "x";
  EXPECT_FALSE(verify_signature(pair.public_key, byte_span(message), long_signature));
}

TEST(VaultSignature, KeyPairsComeFromTheSeed) {
  VaultTestPlatform platform;
  platform.script_sequence(0x21, 32);
  const SigningKeyPair made = generate_key_pair(platform).value();
  EXPECT_EQ(made.seed.data()[0], 0x21);
  EXPECT_EQ(key_pair_from_secret(made.seed).public_key, made.public_key);
  // The overload for an optional seed passes "no key" through as an empty result instead of
  // deriving a pair from nothing.
  EXPECT_FALSE(key_pair_from_secret(std::optional<SecretKey>()).has_value());
  // The optional takes over the secret it is given, so it gets an explicit clone and `made` keeps
  // its own seed.
  EXPECT_EQ(key_pair_from_secret(std::optional<SecretKey>(made.seed.clone()))->public_key,
            made.public_key);
}

// Points of small order have proper encodings and lie on the curve, so it is not enough that a key
// can be decoded. The check also has to look at the order and at whether the encoding is the
// canonical one.
TEST(VaultSignature, OnlyPrimeOrderPointsAreValidKeys) {
  PublicKey zeros{};            // a point of order 4
  PublicKey identity{};         // the neutral point
  identity[0] = 1;
  PublicKey not_canonical;      // y >= p
  // The encoding is little-endian with the sign in the top bit. All bytes 0xFF with the last one
  // 0x7F give y = 2^255 - 1, which is 18 more than p = 2^255 - 19.
  not_canonical.fill(0xFF);
  not_canonical[31] = 0x7F;
  EXPECT_FALSE(is_valid_signing_key(zeros));
  EXPECT_FALSE(is_valid_signing_key(identity));
  EXPECT_FALSE(is_valid_signing_key(not_canonical));
  VaultTestPlatform platform;
  EXPECT_TRUE(is_valid_signing_key(generate_key_pair(platform)->public_key));
}

// ---- sealed keys ----------------------------------------------------------------------

TEST(VaultSealedKey, X25519KeyPairsMatchTheKnownAnswer) {
  // Alice's key pair from the X25519 standard's Diffie-Hellman example.
  const BoxKeyPair alice = box_key_pair_from_secret(
      secret_from_hex<32>("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb"));
  EXPECT_EQ(hex_of(alice.public_key),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
}

TEST(VaultSealedKey, HasTheSealedBoxLayout) {
  VaultTestPlatform platform;
  const BoxKeyPair recipient = generate_box_key_pair(platform).value();
  // Scripted after the recipient was generated, because generating it draws from the same
  // platform. Set earlier, these bytes would become the recipient's secret instead of the
  // ephemeral one.
  platform.script_sequence(0x50, 32);  // the ephemeral secret
  const SecretKey key = sequence_key(0xA0);
  const std::string box = seal_to_public_key(platform, recipient.public_key, key.bytes()).value();
  // 32 bytes of ephemeral public key, 16 of tag and 32 of sealed key.
  ASSERT_EQ(box.size(), 80u);

  // First the ephemeral public key of the scripted secret.
  const BoxKeyPair ephemeral = box_key_pair_from_secret(sequence_key(0x50));
  EXPECT_EQ(encode_hex(box.substr(0, 32)), hex_of(ephemeral.public_key));
  // Then tag and ciphertext of crypto_box under the nonce BLAKE2b-192(epk || pk).
  std::uint8_t nonce[24];
  // The order matters: the ephemeral key comes first, then the recipient's. Both sides can compute
  // this nonce, so it does not have to be stored in the box.
  std::string both = box.substr(0, 32) +
                     std::string(reinterpret_cast<const char*>(recipient.public_key.data()), 32);
  crypto_generichash(nonce, sizeof nonce, reinterpret_cast<const unsigned char*>(both.data()),
                     both.size(), nullptr, 0);
  std::string expected(48, '\0');
  // crypto_box_easy puts the 16-byte tag before the ciphertext, which gives 48 bytes for a 32-byte
  // key. The ephemeral secret acts as the sender's key.
  ASSERT_EQ(crypto_box_easy(reinterpret_cast<unsigned char*>(expected.data()), key.data(), 32,
                            nonce, recipient.public_key.data(), ephemeral.secret.data()),
            0);
  EXPECT_EQ(encode_hex(box.substr(32)), encode_hex(expected));

  // libsodium's own sealed-box opener takes it, and our opener takes libsodium's boxes.
  std::uint8_t opened[32];
  ASSERT_EQ(crypto_box_seal_open(opened, reinterpret_cast<const unsigned char*>(box.data()),
                                 box.size(), recipient.public_key.data(),
                                 recipient.secret.data()),
            0);
  EXPECT_EQ(encode_hex(std::span<const std::uint8_t>(opened)), hex_of(key.bytes()));
  std::string theirs(80, '\0');
  // libsodium makes its own ephemeral key here and does not ask the platform, so the box is
  // different in each run and just the opened content can be compared.
  crypto_box_seal(reinterpret_cast<unsigned char*>(theirs.data()), key.data(), 32,
                  recipient.public_key.data());
  EXPECT_EQ(hex_of(open_sealed_box(recipient, byte_span(theirs))->bytes()), hex_of(key.bytes()));
}

TEST(VaultSealedKey, SealsAKeyAsBase64AndOpensOnlyForItsRecipient) {
  VaultTestPlatform platform;
  const BoxKeyPair person = generate_box_key_pair(platform).value();
  const BoxKeyPair other = generate_box_key_pair(platform).value();
  const SecretKey key = random_key(platform).value();

  const std::string first = seal_key(platform, person.public_key, key.bytes()).value();
  const std::string second = seal_key(platform, person.public_key, key.bytes()).value();
  // The box has 80 bytes, and Base64 writes them as 27 groups of four characters, the last one
  // padded.
  EXPECT_EQ(first.size(), 108u);
  EXPECT_NE(first, second);  // a fresh ephemeral key every time

  const auto opened = open_sealed_key(person, first);
  ASSERT_TRUE(opened.has_value());
  // Opening returns however many bytes were sealed. That they are a key of 32 bytes is a separate
  // check, made here.
  const auto as_key = key_from_bytes(opened->bytes());
  ASSERT_TRUE(as_key.has_value());
  EXPECT_EQ(hex_of(as_key->bytes()), hex_of(key.bytes()));

  EXPECT_EQ(open_sealed_key(other, first).error(), "A key could not be opened.");
  EXPECT_EQ(open_sealed_key(person, "not base64!").error(), "The vault is damaged (bad base64).");
  // This is valid Base64, but 47 bytes are one fewer than the ephemeral key and the tag take, so
  // it counts as a box that cannot be opened and not as bad Base64.
  EXPECT_EQ(open_sealed_key(person, encode_base64(std::string(47, 'x'))).error(),
            "A key could not be opened.");
  std::string box = decode_base64(first).value();
  // The ciphertext starts at byte 48, after the ephemeral key and the tag, so byte 60 lies inside
  // it.
  box[60] = static_cast<char>(box[60] ^ 0x04);
  EXPECT_EQ(open_sealed_key(person, encode_base64(box)).error(), "A key could not be opened.");
}

TEST(VaultSealedKey, LongPlaintextsGrowByFortyEightBytes) {
  VaultTestPlatform platform;
  const BoxKeyPair audit = generate_box_key_pair(platform).value();
  const std::string entry = R"({"a":"signin","d":{},"t":1700000000,"u":"p-0123456789ab"})";
  const std::string box = seal_to_public_key(platform, audit.public_key, byte_span(entry)).value();
  // Sealing is not limited to keys. The overhead stays at 32 bytes of ephemeral key and 16 of tag
  // whatever the length.
  EXPECT_EQ(box.size(), entry.size() + 48);
  EXPECT_EQ(open_sealed_box(audit, byte_span(box))->view(), entry);
}

TEST(VaultSealedKey, ADegenerateRecipientIsRefused) {
  VaultTestPlatform platform;
  const PublicKey zeros{};
  EXPECT_EQ(seal_key(platform, zeros, sequence_key(1).bytes()).error(),
            "A key could not be sealed.");
}

// ---- keys and buffers -----------------------------------------------------------------

TEST(VaultKeys, OnlyThirtyTwoBytesMakeAKey) {
  const std::string wrong = "The vault is damaged (a key has the wrong length).";
  for (const std::size_t size : {0u, 1u, 31u, 33u, 64u}) {
    const std::string bytes(size, 'k');
    EXPECT_EQ(key_from_bytes(byte_span(bytes)).error(), wrong) << size;
    EXPECT_EQ(public_key_from_bytes(bytes).error(), wrong) << size;
  }
  const std::string bytes(32, 'k');
  EXPECT_EQ(key_from_bytes(byte_span(bytes))->data()[31], 'k');
  EXPECT_EQ(public_key_from_base64(encode_base64(bytes)).value()[0], 'k');
  // Correct Base64 of the wrong length is reported as a length fault, while text that is not
  // Base64 gets its own message on the next line.
  EXPECT_EQ(public_key_from_base64(encode_base64(std::string(31, 'k'))).error(), wrong);
  EXPECT_EQ(public_key_from_base64("a").error(), "The vault is damaged (bad base64).");
}

TEST(VaultKeys, BuffersWipeWhatTheyGiveAway) {
  SecretKey key = sequence_key(1);
  SecretKey moved(std::move(key));
  EXPECT_EQ(moved.data()[0], 1);
  // Reading the moved-from key is the point here: a move has to clear the source, or a copy of the
  // secret would stay in memory that nobody wipes later.
  for (std::size_t i = 0; i < key.size(); ++i) ASSERT_EQ(key.data()[i], 0) << i;

  SecretKey assigned;
  assigned = std::move(moved);
  for (std::size_t i = 0; i < moved.size(); ++i) ASSERT_EQ(moved.data()[i], 0) << i;
  // The sequence began at 1, so byte 31 is 1 + 31 = 32 after passing through both moves.
  EXPECT_EQ(assigned.data()[31], 32);

  const std::string text = "secret text";
  SecretBytes bytes(byte_span(text));
  bytes.shrink(6);
  EXPECT_EQ(bytes.view(), "secret");
  // Index 6 is past the end of the view but still inside the buffer.
  EXPECT_EQ(bytes.data()[6], 0);  // the cut-off part is wiped at once
  SecretBytes taken(std::move(bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(taken.view(), "secret");

  std::vector<BoxKeyPair> retired;
  retired.push_back(box_key_pair_from_secret(sequence_key(5)));
  wipe_key_pairs(retired);
  EXPECT_TRUE(retired.empty());
}

}  // namespace
}  // namespace lw
