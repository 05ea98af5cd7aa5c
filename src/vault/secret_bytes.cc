/*
 * Allocates a zeroed buffer, or none for size 0, so the span constructor copies only when there
 * are bytes.
 */
#include "vault/secret_bytes.h"

#include <cstring>

namespace lw {

SecretBytes::SecretBytes(std::size_t size)
    : bytes_(size ? std::make_unique<std::uint8_t[]>(size) : nullptr), size_(size) {}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) : SecretBytes(bytes.size()) {
  if (!bytes.empty()) std::memcpy(bytes_.get(), bytes.data(), bytes.size());
}

}  // namespace lw
