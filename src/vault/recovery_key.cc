/*
 * Makes recovery keys by cutting random bytes into five-bit pieces, and brings typed ones back to
 * the same characters, so that case, dashes and look-alike letters do not change the password
 * derived from them.
 */
#include "vault/recovery_key.h"

#include "vault/crypto.h"

namespace lw {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t kRandomBytes = 20;
constexpr std::size_t kCharacters = kRandomBytes * 8 / 5;  // 32
constexpr std::size_t kGroup = 4;

}  // namespace

std::expected<std::string, std::string> new_recovery_key(Platform& platform) {
  SecretArray<kRandomBytes> bytes;
  if (auto drawn = fill_random(platform, bytes.bytes()); !drawn) {
    return std::unexpected(drawn.error());
  }
  std::string text;
  text.reserve(kCharacters + kCharacters / kGroup - 1);
  for (std::size_t n = 0; n < kCharacters; ++n) {
    // Five bits starting at bit 5n, counted from the most significant bit of byte 0.
    const std::size_t bit = n * 5;
    const std::size_t at = bit / 8;
    unsigned window = static_cast<unsigned>(bytes.data()[at]) << 8;
    if (at + 1 < kRandomBytes) window |= bytes.data()[at + 1];
    // The window holds 16 bits and the wanted five start at bit % 8 from its top, so 16 - 5 - bit
    // % 8 is the shift. For n = 3, bit is 15, at is 1 and the shift is 4.
    const unsigned index = (window >> (11 - bit % 8)) & 0x1F;
    if (n > 0 && n % kGroup == 0) text += '-';
    text += kAlphabet[index];
  }
  return text;
}

SecretBytes normalise_recovery_key(std::string_view typed) {
  SecretBytes normal(typed.size());
  std::size_t n = 0;
  for (const char c : typed) {
    char kept = c;
    if (c >= 'a' && c <= 'z') kept = static_cast<char>(c - 'a' + 'A');
    const bool letter_or_digit = (kept >= 'A' && kept <= 'Z') || (kept >= '0' && kept <= '9');
    if (!letter_or_digit) continue;
    if (kept == 'I' || kept == 'L') kept = '1';
    if (kept == 'O') kept = '0';
    normal.data()[n++] = static_cast<std::uint8_t>(kept);
  }
  // Skipped characters leave the tail unused.
  normal.shrink(n);
  return normal;
}

}  // namespace lw
