// Turning a password into a 32-byte key with Argon2id, and the rule for new passwords.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vault/secret_bytes.h"

namespace lw {

using Json = nlohmann::json;

// Argon2id cost: memory in KiB, passes, lanes. The defaults are what a new vault writes.
struct KdfParams {
  std::uint32_t m = 65536;
  std::uint32_t t = 3;
  std::uint32_t p = 1;

  bool operator==(const KdfParams&) const = default;
};

// The `kdf` object of "vault.json": each of `m`, `t`, `p` when it is a non-negative integer
// (its low 32 bits), else its default; anything but an object gives all defaults. Never
// fails.
KdfParams read_kdf_params(const Json& kdf);

// `kdf` as "vault.json" writes it: {"alg": "argon2id", "m", "p", "t"}.
Json kdf_params_json(const KdfParams& params);

// Argon2id version 0x13 of the password's UTF-8 bytes with `salt`, no secret and no
// associated data, 32 bytes out. Fails with a sentence naming the fault: memory under 8 KiB
// or under 8 KiB per lane, no passes, no lanes or 2^24 lanes or more, a salt under 8 bytes,
// a password or salt over 2^32 - 1 bytes, or the memory not being available; and, before
// any memory is taken, memory over 1048576 KiB, more than 10 passes or more than 16 lanes.
std::expected<SecretKey, std::string> derive_password_key(std::string_view password,
                                                          std::span<const std::uint8_t> salt,
                                                          const KdfParams& params);

// Argon2id version 0x13 with an optional secret and associated data, `out.size()` bytes
// out; the primitive under derive_password_key, open for its known-answer checks. Fails as
// derive_password_key.
std::expected<void, std::string> argon2id_raw(std::span<const std::uint8_t> password,
                                              std::span<const std::uint8_t> salt,
                                              std::span<const std::uint8_t> secret,
                                              std::span<const std::uint8_t> associated,
                                              const KdfParams& params,
                                              std::span<std::uint8_t> out);

// Nothing when the password has 8 or more Unicode characters (not bytes); else "Use at
// least 8 characters for the password.".
std::expected<void, std::string> check_password_length(std::string_view password);

}  // namespace lw
