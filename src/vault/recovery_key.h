// The recovery key: a random text the user writes down once, which opens the vault's
// recovery entry the way a password opens a person's.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "main/platform.h"
#include "vault/secret_bytes.h"

namespace lw {

// 20 random bytes in Crockford's base 32 ("0123456789ABCDEFGHJKMNPQRSTVWXYZ", most
// significant bit first): 32 characters in 8 groups of 4 joined by "-", 39 in all. Fails
// as fill_random.
std::expected<std::string, std::string> new_recovery_key(Platform& platform);

// The password of the recovery entry for a typed key: only its ASCII letters and digits,
// upper-cased, with "I" and "L" read as "1" and "O" as "0"; every other letter ("U"
// included) stays. Never fails.
SecretBytes normalise_recovery_key(std::string_view typed);

}  // namespace lw
