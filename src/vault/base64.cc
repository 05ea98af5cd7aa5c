#include "vault/base64.h"

#include <optional>

#include <sodium.h>

namespace lw {
namespace {

constexpr const char* kBadBase64 = "The vault is damaged (bad base64).";

// Decodes strictly into `out` (at least text.size() / 4 * 3 bytes); the decoded length, or
// nothing when the text is not strict Base64.
std::optional<std::size_t> decode_into(std::string_view text, std::uint8_t* out,
                                       std::size_t capacity) {
  // libsodium refuses missing or misplaced padding and non-zero trailing bits, but its
  // constant-time character test assumes ASCII: a byte of 0x80 or more reads as "+" or "/".
  // So the alphabet, and with it the length rule, are checked here first.
  if (text.size() % 4 != 0) return std::nullopt;
  for (const char c : text) {
    const bool in_alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    if (!in_alphabet) return std::nullopt;
  }
  // Nothing to decode: an empty secret has no buffer at all, and libsodium must never be
  // handed a null one.
  if (text.empty()) return std::size_t{0};
  std::size_t length = 0;
  if (sodium_base642bin(out, capacity, text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  return length;
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  const std::size_t length =
      sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string text(length, '\0');  // the length counts the closing NUL
  sodium_bin2base64(text.data(), length, bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return text;
}

SecretBytes encode_base64_secret(std::span<const std::uint8_t> bytes) {
  const std::size_t length =
      sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  SecretBytes text(length);
  sodium_bin2base64(reinterpret_cast<char*>(text.data()), length, bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.shrink(length - 1);  // without the closing NUL
  return text;
}

std::string encode_base64(std::string_view bytes) {
  return encode_base64(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  std::string bytes(text.size() / 4 * 3, '\0');
  const auto length =
      decode_into(text, reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  if (!length) return std::unexpected(std::string(kBadBase64));
  bytes.resize(*length);
  return bytes;
}

std::expected<SecretBytes, std::string> decode_base64_secret(std::string_view text) {
  SecretBytes bytes(text.size() / 4 * 3);
  const auto length = decode_into(text, bytes.data(), bytes.size());
  if (!length) return std::unexpected(std::string(kBadBase64));
  bytes.shrink(*length);
  return bytes;
}

}  // namespace lw
