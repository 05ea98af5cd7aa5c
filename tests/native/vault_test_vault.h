// A protected folder's vault for tests, built the way an admin's session builds one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vault/base64.h"
#include "vault/key_ring.h"
#include "vault/password_key.h"
#include "vault/recovery_key.h"
#include "vault/session_keys.h"
#include "vault/signed_in_session.h"
#include "vault/vault_document.h"
#include "vault/vault_grants.h"
#include "vault_test_platform.h"

namespace lw::vault_testing {

using Json = nlohmann::json;

// The cheapest Argon2id the derivation accepts: the tests check behaviour, not cost.
inline const KdfParams kTinyKdf{8, 1, 1};
inline constexpr const char* kRecoveryText = "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-6789";

// A protected folder's vault built the way an admin's session builds one: an admin, an
// editor who may see "acme", a viewer who may see "globex", the recovery entry.
class TestVault {
 public:
  explicit TestVault(VaultTestPlatform& platform) : platform_(platform) {
    keys.shared_key = random_key(platform_).value();
    keys.issuer_keys.emplace("acme", random_key(platform_).value());
    keys.issuer_keys.emplace("globex", random_key(platform_).value());
    keys.signing_key = generate_key_pair(platform_).value();
    keys.audit_key = generate_box_key_pair(platform_).value();
    keys.admin_key = generate_key_pair(platform_).value();
    vault = Json{{"adminChain", Json::array({{{"pub", encode_base64(keys.admin_key->public_key)}}})},
                 {"created", 1'700'000'000},
                 {"format", "ledgerwick-vault"},
                 {"issuers", Json::array({"acme", "globex"})},
                 {"kdf", kdf_params_json(kTinyKdf)},
                 {"lockMinutes", 15},
                 {"people", Json::array()},
                 {"version", 1},
                 {"workspace", "00112233445566778899aabbccddeeff"}};
    add("p-00000000000a", "Ann Admin", "admin", "all", "admin-password");
    add("p-00000000000b", "Ed Editor", "editor", Json::array({"acme"}), "editor-password",
        Json{{"editIssued", true}});
    add("p-00000000000c", "Vi Viewer", "viewer", Json::array({"globex"}), "viewer-password");
    add("recovery", "Recovery key", "admin", "all",
        std::string(normalise_recovery_key(kRecoveryText).view()));
  }

  // A person whose key ring names the current admin key, or `trusted` when given.
  void add(const std::string& id, const std::string& name, const std::string& role, Json issuers,
           const std::string& password, Json rights = Json::object(),
           std::optional<PublicKey> trusted = std::nullopt) {
    BoxKeyPair person = generate_box_key_pair(platform_).value();
    const LockedKeyRing ring =
        lock_key_ring(platform_, password, kTinyKdf, id, person.secret,
                      trusted.value_or(keys.admin_key->public_key))
            .value();
    Json entry{{"id", id},         {"name", name},         {"role", role},
               {"issuers", issuers}, {"rights", role_rights(role, rights)},
               {"mustChange", false}, {"public", encode_base64(person.public_key)},
               {"salt", ring.salt},  {"keyring", ring.keyring}};
    if (id == "recovery") {
      vault["recovery"] = std::move(entry);
    } else {
      vault["people"].push_back(std::move(entry));
    }
  }

  // Replaces the admin key with a new one, linked from the old by its signature.
  void rotate_admin_key() {
    SigningKeyPair next = generate_key_pair(platform_).value();
    const std::string pub = encode_base64(next.public_key);
    const std::string link = "admin:" + pub;
    vault["adminChain"].push_back(
        {{"pub", pub}, {"sig", encode_base64(sign_message(*keys.admin_key, byte_span(link)))}});
    keys.admin_key = std::move(next);
  }

  // Grants rebuilt, signed and written as "vault.json".
  void write(const std::filesystem::path& folder) {
    ASSERT_TRUE(refresh_public_and_grants(platform_, vault, keys).has_value());
    sign_vault(vault, *keys.admin_key);
    ASSERT_TRUE(write_vault(folder, vault).has_value());
  }

  Json& person(std::size_t n) { return vault["people"][n]; }

  SessionKeys keys;
  Json vault;

 private:
  VaultTestPlatform& platform_;
};

}  // namespace lw::vault_testing
