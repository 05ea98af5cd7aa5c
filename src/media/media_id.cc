/*
 * Ties an owner to the key string and image ids made for it, and reads the owner back from a
 * session. The "own:" prefix is put into the owner key and the hash and stripped from the
 * session's key name, so all three must keep the same form.
 */
#include "media/media_id.h"

#include <sodium.h>

#include <algorithm>

#include "main/helpers.h"
#include "vault/signed_in_session.h"

namespace lw {
namespace {

constexpr std::string_view kOwnPrefix = "own:";
constexpr std::size_t kMediaIdLength = 32;

void hash_more(crypto_hash_sha256_state& state, std::string_view bytes) {
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
}

}  // namespace

std::string media_owner_key(const MediaOwner& owner) {
  return owner ? std::string(kOwnPrefix) + *owner : std::string("shared");
}

std::string make_media_id(std::string_view bytes, const MediaOwner& owner) {
  // Hashed in pieces so a 10 MB image is never copied just to put the owner in front.
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  if (owner) {
    hash_more(state, kOwnPrefix);
    hash_more(state, *owner);
    hash_more(state, ":");
  }
  hash_more(state, bytes);
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  // Keeps 128 of the hash's 256 bits. The digits must be lower case, or is_media_id would refuse
  // the id made here.
  return encode_hex(std::span<const std::uint8_t>(digest)).substr(0, kMediaIdLength);
}

bool is_media_id(std::string_view text) {
  return text.size() == kMediaIdLength && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

MediaOwner own_media_owner(const SignedInSession* session) {
  // The null test comes first because the key is read through the session.
  if (session == nullptr || !session->keys.own_key) return std::nullopt;
  const std::string& name = session->keys.own_key->first;
  if (!name.starts_with(kOwnPrefix)) return std::nullopt;
  return name.substr(kOwnPrefix.size());
}

}  // namespace lw
