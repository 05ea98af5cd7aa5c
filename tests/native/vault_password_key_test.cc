/*
 * Checks password-key derivation from three sides: known Argon2id answers, the reading of its
 * settings from JSON, and the limits that settings, salts and passwords must meet. The tests share
 * no state and call the functions directly, with bytes_of turning text into the byte spans they
 * take. Reading and deriving are split: the reader may return settings such as zero passes, and
 * derive_password_key is where they are refused. Refusals are compared by their full sentence, so
 * rewording one breaks these tests.
 */
#include "vault/password_key.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "main/helpers.h"

namespace lw {
namespace {

// The span borrows the text's memory and copies nothing, so the string must live until the call
// that reads it returns. A temporary built inside the call, such as the 'T' salt below, does.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(VaultPasswordKey, MatchesTheArgon2idStandardVector) {
  // The Argon2id test vector of its standard: 32 KiB, 3 passes, 4 lanes, secret and
  // associated data, version 0x13.
  const std::string password(32, '\x01');
  const std::string salt(16, '\x02');
  const std::string secret(8, '\x03');
  const std::string associated(12, '\x04');
  std::uint8_t out[32];
  // Called directly because derive_password_key takes no secret or associated data.
  ASSERT_TRUE(argon2id_raw(bytes_of(password), bytes_of(salt), bytes_of(secret),
                           bytes_of(associated), KdfParams{32, 3, 4}, out));
  EXPECT_EQ(encode_hex(std::span<const std::uint8_t>(out)),
            "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(VaultPasswordKey, MatchesTheReferenceVectorsWithOneAndTwoLanes) {
  // The reference implementation's own Argon2id answers for "password" and "somesalt",
  // 2 passes over 256 KiB: no secret and no associated data, as password keys are made.
  const auto one = derive_password_key("password", bytes_of("somesalt"), KdfParams{256, 2, 1});
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(encode_hex(one->bytes()),
            "9dfeb910e80bad0311fee20f9c0e2b12c17987b4cac90c2ef54d5b3021c68bfe");
  const auto two = derive_password_key("password", bytes_of("somesalt"), KdfParams{256, 2, 2});
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(encode_hex(two->bytes()),
            "6d093c501fd5999645e0ea3bf620d7b8be7fd2db59c20d9fff9539da2bf57037");
}

TEST(VaultPasswordKey, ReadsTheKdfObjectWithDefaults) {
  struct Case {
    const char* kdf;
    KdfParams expected;
  };
  // Expected values stand in the order memory, passes, lanes, so m 1024, p 2, t 1 becomes {1024,
  // 1, 2}. Negative numbers fall back to the default instead of wrapping, but large ones do wrap:
  // 4294967304 is 2^32 + 8 and gives 8, while 2^32 gives 0.
  const Case cases[] = {
      {R"({"alg": "argon2id"})", {65536, 3, 1}},
      {R"({"alg": "argon2id", "m": 1024, "p": 2, "t": 1})", {1024, 1, 2}},
      {R"({"m": "65536", "t": "3", "p": "1"})", {65536, 3, 1}},  // texts are not numbers
      {R"({"m": 65536.5, "t": 2.0})", {65536, 3, 1}},            // nor are fractions
      {R"({"m": -1, "t": -3, "p": -1})", {65536, 3, 1}},
      {R"({"m": true, "t": null, "p": [1]})", {65536, 3, 1}},
      {R"({"m": 4294967304, "t": 4294967296})", {8, 0, 1}},    // the low 32 bits
      {R"({"m": 4, "t": 0, "p": 0})", {4, 0, 0}},              // kept; derivation refuses
      {"null", {65536, 3, 1}},
      {"[65536, 3, 1]", {65536, 3, 1}},
      {R"("argon2id")", {65536, 3, 1}},
      {"7", {65536, 3, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_kdf_params(Json::parse(c.kdf)), c.expected) << c.kdf;
  }
  EXPECT_EQ(kdf_params_json(KdfParams{}).dump(), R"({"alg":"argon2id","m":65536,"p":1,"t":3})");
}

TEST(VaultPasswordKey, RefusesParametersOutsideTheLimitsEachWithItsOwnSentence) {
  struct Case {
    KdfParams params;
    std::size_t salt_size;
    const char* message;
  };
  const std::string prefix = "The vault's password settings cannot be used (";
  // Rows that break several limits fix the order of the checks. 4 KiB for one lane also misses the
  // per-lane minimum, yet gets the flat 8 KiB sentence. 2^24 lanes need 8 * 2^24 = 134217728 KiB,
  // which 0xFFFFFFFF covers, so the lane count itself is refused, ahead of the 1 GiB ceiling that
  // this memory also exceeds.
  const Case cases[] = {
      {{4, 1, 1}, 16, "memory under 8 KiB)."},
      {{15, 1, 2}, 16, "memory under 8 KiB per lane)."},
      {{64, 0, 1}, 16, "no passes)."},
      {{64, 1, 0}, 16, "no lanes)."},
      {{0xFFFFFFFF, 1, 1u << 24}, 16, "too many lanes)."},
      {{64, 1, 1}, 7, "salt under 8 bytes)."},
  };
  for (const Case& c : cases) {
    const std::string salt(c.salt_size, 's');
    const auto key = derive_password_key("correct horse", bytes_of(salt), c.params);
    ASSERT_FALSE(key.has_value()) << c.message;
    EXPECT_EQ(key.error(), prefix + c.message);
  }
  // The smallest settings inside the limits work: 8 KiB per lane, 1 pass, 8-byte salt.
  EXPECT_TRUE(derive_password_key("pw", bytes_of("12345678"), KdfParams{16, 1, 2}).has_value());
}

TEST(VaultPasswordKey, CostsAboveTheCeilingsAreRefusedBeforeAnyWork) {
  struct Case {
    KdfParams params;
    const char* message;
  };
  const std::string prefix = "The vault's password settings cannot be used (";
  // 1 GiB is 1048576 KiB, so 1048577 is the first size over it. 17 lanes get 17 * 8 = 136 KiB,
  // exactly their minimum, which leaves the lane ceiling as the only limit broken.
  const Case cases[] = {
      {{0xFFFFFFFF, 1, 1}, "memory over 1 GiB)."},
      {{1048577, 1, 1}, "memory over 1 GiB)."},
      {{64, 11, 1}, "more than 10 passes)."},
      {{64, 0xFFFFFFFF, 1}, "more than 10 passes)."},
      {{17 * 8, 1, 17}, "more than 16 lanes)."},
  };
  const std::string salt(16, 's');
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const auto key = derive_password_key("correct horse", bytes_of(salt), c.params);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(key.has_value()) << c.message;
    EXPECT_EQ(key.error(), prefix + c.message);
    // Refused before 4 TiB are asked for or 2^32 passes begin, not after.
    EXPECT_LT(took, std::chrono::milliseconds(50)) << c.message;
  }
  // At the ceilings of passes and lanes the derivation runs.
  EXPECT_TRUE(derive_password_key("pw", bytes_of(salt), KdfParams{16 * 8, 10, 16}).has_value());
}

TEST(VaultPasswordKey, SameInputsSameKeyAndEveryInputCounts) {
  const std::string salt(16, 'S');
  const KdfParams cheap{64, 1, 1};
  const auto base = derive_password_key("Tr0ub4dor&3", bytes_of(salt), cheap).value();
  EXPECT_EQ(encode_hex(derive_password_key("Tr0ub4dor&3", bytes_of(salt), cheap)->bytes()),
            encode_hex(base.bytes()));
  // From here one input differs at a time: the password's last character, then the salt, then the
  // passes.
  EXPECT_NE(encode_hex(derive_password_key("Tr0ub4dor&4", bytes_of(salt), cheap)->bytes()),
            encode_hex(base.bytes()));
  EXPECT_NE(encode_hex(derive_password_key("Tr0ub4dor&3", bytes_of(std::string(16, 'T')), cheap)
                           ->bytes()),
            encode_hex(base.bytes()));
  EXPECT_NE(encode_hex(derive_password_key("Tr0ub4dor&3", bytes_of(salt), KdfParams{64, 2, 1})
                           ->bytes()),
            encode_hex(base.bytes()));
}

TEST(VaultPasswordKey, PasswordLengthCountsCharactersNotBytes) {
  const std::string message = "Use at least 8 characters for the password.";
  EXPECT_EQ(check_password_length("").error(), message);
  EXPECT_EQ(check_password_length("1234567").error(), message);
  // Seven two-byte letters would pass a check on bytes, and seven emoji would also pass one on
  // UTF-16 units, at two units each.
  EXPECT_EQ(check_password_length("ééééééé").error(), message);           // 14 bytes
  EXPECT_EQ(check_password_length("😀😀😀😀😀😀😀").error(), message);  // 28 bytes
  EXPECT_TRUE(check_password_length("12345678").has_value());
  EXPECT_TRUE(check_password_length("éééééééé").has_value());
  EXPECT_TRUE(check_password_length("pass wörd").has_value());
}

}  // namespace
}  // namespace lw
