/*
 * Tolerant JSON field readers, hex and SHA-256 text, the clock and a day filter. The functions
 * share no state, and both the text overload of encode_hex and the hash end in the byte version of
 * encode_hex.
 */
#include "main/helpers.h"

#include <chrono>

#include <sodium.h>

namespace lw {

std::string get_text_field(const Json& value, std::string_view key) {
  if (!value.is_object()) return {};
  const auto found = value.find(key);
  // The type check matters: get<std::string>() throws on a member that is not a string.
  if (found == value.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

std::span<const Json> get_array_field(const Json& value, std::string_view key) {
  if (!value.is_object()) return {};
  const auto found = value.find(key);
  if (found == value.end() || !found->is_array()) return {};
  // Taken by reference, so the returned span points into `value` itself and not into a copy that
  // would die here.
  const auto& elements = found->get_ref<const Json::array_t&>();
  return {elements.data(), elements.size()};
}

std::string encode_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    // High half first: byte 0xAF gives "af".
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
  }
  return out;
}

std::string encode_hex(std::string_view bytes) {
  return encode_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string hash_sha256_hex(std::string_view bytes) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size());
  return encode_hex(std::span<const std::uint8_t>(digest));
}

std::int64_t get_unix_time() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

std::string sanitize_day(std::string_view day) {
  constexpr std::size_t kMaxKept = 10;
  std::string kept;
  for (const char c : day) {
    // Counts characters kept, not characters read: "2024-05-17T08:30" stops at "2024-05-17", while
    // "2024/05/17" gives "20240517".
    if (kept.size() == kMaxKept) break;
    if ((c >= '0' && c <= '9') || c == '-') kept.push_back(c);
  }
  return kept;
}

}  // namespace lw
