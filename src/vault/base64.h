// Byte strings as text inside JSON: standard Base64 with "=" padding, read strictly.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "vault/secret_bytes.h"

namespace lw {

// The bytes in the standard alphabet with "=" padding, no line breaks. Never fails.
std::string encode_base64(std::span<const std::uint8_t> bytes);
std::string encode_base64(std::string_view bytes);

// The bytes of a strict Base64 text: only the standard alphabet, the length a multiple of
// four, "=" only as the one or two last characters and only where the length needs it,
// unused trailing bits zero. Fails with "The vault is damaged (bad base64).".
std::expected<std::string, std::string> decode_base64(std::string_view text);

// The same for secrets (a key-ring's X25519 secret): the text and the bytes live only in
// buffers that wipe themselves. Same rules and failure as above.
SecretBytes encode_base64_secret(std::span<const std::uint8_t> bytes);
std::expected<SecretBytes, std::string> decode_base64_secret(std::string_view text);

}  // namespace lw
