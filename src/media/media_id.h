// Who an image belongs to and the id derived from its bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lw {

struct SignedInSession;

// The owner of an image: a person id ("p-" + 12 hex digits), or none for the shared library.
using MediaOwner = std::optional<std::string>;

// "shared" for the shared library, else "own:" + the person id: whose index an image is in
// and the key scope its files are sealed with. Never fails.
std::string media_owner_key(const MediaOwner& owner);

// The first 32 hex digits of SHA-256 of the bytes, for an owner preceded by "own:" + id +
// ":", so each owner's copy of a picture has its own id. Never fails.
std::string make_media_id(std::string_view bytes, const MediaOwner& owner);

// True for exactly 32 characters of 0-9 and a-f.
bool is_media_id(std::string_view text);

// The person whose private library the session may use: the rest of its private-library
// key's name after "own:"; none without a session or such a key.
MediaOwner own_media_owner(const SignedInSession* session);

}  // namespace lw
