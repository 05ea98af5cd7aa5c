// Strict Base64: decoding never crashes (an empty secret included), what decodes encodes back
// to the same text, and any bytes survive a round trip.
#include "fuzz_support.h"
#include "vault/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lw::fuzz::require;
  const std::string_view text = lw::fuzz::text_of(data, size);
  const auto bytes = lw::decode_base64(text);
  const auto secret = lw::decode_base64_secret(text);
  require(bytes.has_value() == secret.has_value(), "secrets decode like other bytes");
  if (bytes) {
    require(secret->view() == *bytes, "a secret decodes to the same bytes");
    require(lw::encode_base64(*bytes) == text, "strict Base64 encodes back to itself");
  }
  const auto again = lw::decode_base64(lw::encode_base64(text));
  require(again && *again == text, "any bytes round-trip");
  const lw::SecretBytes encoded = lw::encode_base64_secret(lw::byte_span(text));
  require(encoded.view() == lw::encode_base64(text), "secrets encode like other bytes");
  return 0;
}
