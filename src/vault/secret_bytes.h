// Buffers for key material that overwrite themselves with zeros when dropped or moved from,
// so no secret outlives its use in freed memory. They have no stream output and no text
// conversion on purpose: a secret cannot end up in a log line or a message by accident.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include <sodium.h>

namespace lw {

// Exactly N secret bytes held in place. Move-only; moving copies the bytes and wipes the
// source. Copies are made explicitly with clone().
template <std::size_t N>
class SecretArray {
 public:
  SecretArray() { bytes_.fill(0); }
  explicit SecretArray(std::span<const std::uint8_t, N> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
  }
  SecretArray(SecretArray&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  SecretArray& operator=(SecretArray&& other) noexcept {
    if (this != &other) {
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }
  SecretArray(const SecretArray&) = delete;
  SecretArray& operator=(const SecretArray&) = delete;
  ~SecretArray() { wipe(); }

  // A second buffer with the same bytes.
  SecretArray clone() const { return SecretArray(std::span<const std::uint8_t, N>(bytes_)); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return N; }
  std::span<std::uint8_t, N> bytes() { return bytes_; }
  std::span<const std::uint8_t, N> bytes() const { return bytes_; }

  // Overwrites the bytes with zeros in a way the optimiser keeps.
  void wipe() { sodium_memzero(bytes_.data(), N); }

 private:
  std::array<std::uint8_t, N> bytes_;
};

// Every key of the protected folder is 32 bytes: data keys, X25519 secrets, Ed25519 seeds,
// password keys.
using SecretKey = SecretArray<32>;

// A secret byte string of a size fixed at construction (a key-ring plaintext, an opened
// sealed box, decrypted content). Move-only; wiped when dropped.
class SecretBytes {
 public:
  SecretBytes() = default;
  // `size` zero bytes.
  explicit SecretBytes(std::size_t size);
  // A copy of `bytes`.
  explicit SecretBytes(std::span<const std::uint8_t> bytes);
  SecretBytes(SecretBytes&& other) noexcept
      : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::move(other.bytes_);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { wipe(); }

  // Keeps only the first `size` bytes (never grows); the cut-off bytes are wiped.
  void shrink(std::size_t size) {
    if (size >= size_) return;
    sodium_memzero(bytes_.get() + size, size_ - size);
    size_ = size;
  }

  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const std::uint8_t> bytes() const { return {bytes_.get(), size_}; }
  // The bytes viewed as text (to parse the JSON inside); the view lives as long as this.
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_.get()), size_};
  }

 private:
  void wipe() {
    if (bytes_) sodium_memzero(bytes_.get(), size_);
  }

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace lw
