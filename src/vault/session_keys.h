// The keys a signed-in person unlocked at sign-in, as the vault document and the protected
// files use them. The signed-in session owns one of these beside the person's id, name,
// role and rights; dropping it wipes every secret in it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vault/crypto.h"
#include "vault/secret_bytes.h"

namespace lw {

struct SessionKeys {
  // The data key of the scope "shared"; a person without it cannot sign in.
  SecretKey shared_key;
  // Issuer id -> data key, one per "issuer:" grant that opened.
  std::map<std::string, SecretKey, std::less<>> issuer_keys;
  // Scope ("shared" or "issuer:" + id) -> pending key of an unfinished key rotation.
  std::map<std::string, SecretKey, std::less<>> next_keys;
  // The private media key under its key name "own:" + person id; absent for the recovery
  // key and for a person without `own`.
  std::optional<std::pair<std::string, SecretKey>> own_key;
  // Held by editors and admins; without it nothing can be written.
  std::optional<SigningKeyPair> signing_key;
  // Held while a key rotation is unfinished.
  std::optional<SigningKeyPair> signing_next_key;
  // Admins only.
  std::optional<BoxKeyPair> audit_key;
  std::vector<BoxKeyPair> retired_audit_keys;  // "audit-old:0", "audit-old:1", ...
  std::optional<SigningKeyPair> admin_key;
  // The person's own key pair from their key ring.
  BoxKeyPair person_key_pair;
  // The admin key found by walking the admin chain at sign-in; later reads of "vault.json"
  // in the same session are checked against it.
  PublicKey trusted_admin_key{};
};

}  // namespace lw
