// "vault.json": any file reads as a document or a sentence, and a document's signature,
// admin chain, signing keys and every person's grants are checked without a crash.
#include "fuzz_support.h"
#include "vault/canonical_json.h"
#include "vault/vault_document.h"
#include "vault/vault_grants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lw;
  static const SessionKeys keys = fuzz::admin_keys();
  const std::filesystem::path& folder = fuzz::scratch_folder();
  fuzz::put_file(vault_path(folder), fuzz::text_of(data, size));
  auto vault = read_vault(folder);
  if (!vault) return 0;
  (void)canonical_json(signed_payload(*vault));
  (void)verify_vault_signature(*vault, keys.admin_key->public_key);
  (void)walk_admin_chain(*vault, keys.admin_key->public_key);
  (void)collect_signing_keys(*vault);
  (void)read_trusted_vault(folder, keys);
  if (const auto people = vault->find("people"); people != vault->end() && people->is_array()) {
    for (const Json& person : *people) {
      for (const char* grant : {"shared", "issuer:acme", "signing", "audit", "admin"}) {
        (void)open_grant(person, grant, keys.person_key_pair);
      }
    }
  }
  // An admin's save rebuilds every grant from the people's public keys.
  fuzz::FuzzPlatform platform;
  Json copy = *vault;
  if (refresh_public_and_grants(platform, copy, keys)) sign_vault(copy, *keys.admin_key);
  return 0;
}
