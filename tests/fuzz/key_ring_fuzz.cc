// A person's key ring: its plaintext has a JSON reader of its own (secrets never leave
// wiping buffers), so any plaintext sealed under the password key opens or is refused with
// a sentence; the raw text as a key ring is refused the same way.
#include "fuzz_support.h"
#include "vault/base64.h"
#include "vault/key_ring.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lw;
  static const SecretKey password_key = fuzz::fixed_key(8);
  const std::string_view plaintext = fuzz::text_of(data, size);
  fuzz::FuzzPlatform platform;
  const auto blob = aead_encrypt(platform, password_key, "keyring:p-000000000001",
                                 byte_span(plaintext));
  fuzz::require(blob.has_value(), "encrypting works");
  const auto opened =
      open_key_ring(password_key, "p-000000000001", encode_base64(*blob), "Wrong password.");
  if (!opened) {
    fuzz::require(opened.error() != "Wrong password.", "the right key opens the ring");
  }
  (void)open_key_ring(password_key, "p-000000000001", plaintext, "Wrong password.");
  return 0;
}
