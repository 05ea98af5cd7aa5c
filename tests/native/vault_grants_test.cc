/*
 * Checks how refresh_public_and_grants turns a session's keys into what a vault document stores:
 * the public keys, and for each person the sealed keys that their role and issuers allow. The
 * fixture builds a session and a document that has not been refreshed yet. The tests alter these
 * where needed, run the refresh, then compare the names of the grants or open them with a person's
 * key pair. A refused refresh must leave the document untouched, and signing comes after a
 * successful one.
 */
#include "vault/vault_grants.h"

#include <gtest/gtest.h>

#include <set>

#include "vault/base64.h"
#include "vault/vault_document.h"
#include "vault_test_platform.h"

namespace lw {
namespace {

using vault_testing::VaultTestPlatform;

// An admin's session in the middle of a key rotation, and a document with one person of
// each kind.
class VaultGrants : public ::testing::Test {
 protected:
  void SetUp() override {
    admin_.shared_key = random_key(platform_).value();
    admin_.issuer_keys.emplace("acme", random_key(platform_).value());
    admin_.issuer_keys.emplace("globex", random_key(platform_).value());
    admin_.next_keys.emplace("shared", random_key(platform_).value());
    admin_.next_keys.emplace("issuer:acme", random_key(platform_).value());
    // No expected set of grants names this key: a pending own: key must not turn into a next:
    // grant, even for an admin.
    admin_.next_keys.emplace("own:p-000000000001", random_key(platform_).value());
    admin_.signing_key = generate_key_pair(platform_).value();
    admin_.signing_next_key = generate_key_pair(platform_).value();
    admin_.audit_key = generate_box_key_pair(platform_).value();
    admin_.retired_audit_keys.push_back(generate_box_key_pair(platform_).value());
    admin_.retired_audit_keys.push_back(generate_box_key_pair(platform_).value());
    admin_.admin_key = generate_key_pair(platform_).value();
    // These must exist before the document is built, since entry() puts their public halves in it.
    // Indexes 0 to 3 belong to the people in order and 4 to recovery.
    for (int i = 0; i < 5; ++i) people_keys_.push_back(generate_box_key_pair(platform_).value());

    vault_ = Json{
        {"format", "ledgerwick-vault"},
        {"version", 1},
        {"public", {{"admin", "old"}, {"stray", "x"}}},
        {"people", Json::array({entry("p-0000000000a1", "admin", "all", 0),
                                entry("p-0000000000b2", "editor", Json::array({"acme"}), 1),
                                entry("p-0000000000c3", "viewer", Json::array({"globex"}), 2),
                                entry("p-0000000000d4", "editor", nullptr, 3)})},
        {"recovery", entry("recovery", "admin", "all", 4)},
    };
    // Marker values for the refresh: the first person's own and ownEscrow must survive, while the
    // second person's stale grant must disappear, as must the old and stray public values above.
    vault_["people"][0]["own"] = "kept-own";
    vault_["people"][0]["ownEscrow"] = "kept-escrow";
    vault_["people"][1]["grants"] = {{"stale", "x"}};
  }

  Json entry(const std::string& id, const std::string& role, Json issuers, int keys) {
    Json person{{"id", id},
                {"role", role},
                {"public", encode_base64(people_keys_[static_cast<std::size_t>(keys)].public_key)}};
    if (!issuers.is_null()) person["issuers"] = std::move(issuers);
    return person;
  }

  static std::set<std::string> grant_names(const Json& person) {
    std::set<std::string> names;
    for (const auto& [name, value] : person["grants"].items()) names.insert(name);
    return names;
  }

  // Folds three outcomes into one string for comparison: an error while opening, a grant that is
  // not there, or the opened key in Base64. The keys index picks the key pair that tries to open
  // it, which need not be the person's own.
  std::string opened(const Json& person, const char* grant, int keys) {
    const auto key = open_grant(person, grant, people_keys_[static_cast<std::size_t>(keys)]);
    if (!key) return "error: " + key.error();
    if (!key->has_value()) return "missing";
    return encode_base64((*key)->bytes());
  }

  VaultTestPlatform platform_;
  SessionKeys admin_;
  std::vector<BoxKeyPair> people_keys_;
  Json vault_;
};

TEST_F(VaultGrants, EachRoleReceivesExactlyItsKeys) {
  ASSERT_TRUE(refresh_public_and_grants(platform_, vault_, admin_).has_value());
  using Names = std::set<std::string>;
  // All issuers means acme and globex here, but only acme has a pending key, so there is no
  // next:issuer:globex.
  const Names admin_grants = {"shared", "issuer:acme", "issuer:globex", "next:shared",
                              "next:issuer:acme", "signing", "signingNext", "audit",
                              "audit-old:0", "audit-old:1", "admin"};
  EXPECT_EQ(grant_names(vault_["people"][0]), admin_grants);
  EXPECT_EQ(grant_names(vault_["people"][1]),
            (Names{"shared", "issuer:acme", "next:shared", "next:issuer:acme", "signing",
                   "signingNext"}));
  // A viewer never receives a signing key.
  EXPECT_EQ(grant_names(vault_["people"][2]), (Names{"shared", "issuer:globex", "next:shared"}));
  // A missing `issuers` is none.
  EXPECT_EQ(grant_names(vault_["people"][3]),
            (Names{"shared", "next:shared", "signing", "signingNext"}));
  EXPECT_EQ(grant_names(vault_["recovery"]), admin_grants);
}

TEST_F(VaultGrants, GrantsOpenToTheSessionsKeysForTheirPersonOnly) {
  ASSERT_TRUE(refresh_public_and_grants(platform_, vault_, admin_).has_value());
  const Json& ann = vault_["people"][0];
  const Json& bob = vault_["people"][1];
  const Json& cy = vault_["people"][2];
  EXPECT_EQ(opened(bob, "issuer:acme", 1), encode_base64(admin_.issuer_keys.at("acme").bytes()));
  EXPECT_EQ(opened(bob, "signing", 1), encode_base64(admin_.signing_key->seed.bytes()));
  EXPECT_EQ(opened(cy, "next:shared", 2), encode_base64(admin_.next_keys.at("shared").bytes()));
  EXPECT_EQ(opened(ann, "admin", 0), encode_base64(admin_.admin_key->seed.bytes()));
  EXPECT_EQ(opened(ann, "audit-old:1", 0),
            encode_base64(admin_.retired_audit_keys[1].secret.bytes()));
  EXPECT_EQ(opened(vault_["recovery"], "audit", 4),
            encode_base64(admin_.audit_key->secret.bytes()));
  // Bob's grant with Ann's key pair: the grant is there but does not open, which is an error and
  // not a missing grant.
  EXPECT_EQ(opened(bob, "shared", 0), "error: A key could not be opened.");

  // Equality with the whole object also shows that the stray entry is gone and the old admin value
  // replaced.
  EXPECT_EQ(vault_["public"],
            Json({{"admin", encode_base64(admin_.admin_key->public_key)},
                  {"audit", encode_base64(admin_.audit_key->public_key)},
                  {"signing", encode_base64(admin_.signing_key->public_key)},
                  {"signingNext", encode_base64(admin_.signing_next_key->public_key)}}));
}

TEST_F(VaultGrants, PrivateMediaKeysAreMadeOnceAndEscrowedToTheAuditKey) {
  ASSERT_TRUE(refresh_public_and_grants(platform_, vault_, admin_).has_value());
  EXPECT_EQ(vault_["people"][0]["own"], "kept-own");
  EXPECT_EQ(vault_["people"][0]["ownEscrow"], "kept-escrow");
  EXPECT_FALSE(vault_["recovery"].contains("own"));
  EXPECT_FALSE(vault_["recovery"].contains("ownEscrow"));

  const Json& bob = vault_["people"][1];
  // The same key is sealed twice, once to Bob's public key and once to the audit key, so a holder
  // of the audit secret can reach it without Bob.
  const auto own = open_sealed_key(people_keys_[1], bob["own"].get<std::string>());
  const auto escrow = open_sealed_key(*admin_.audit_key, bob["ownEscrow"].get<std::string>());
  ASSERT_TRUE(own && escrow);
  EXPECT_EQ(own->size(), 32u);
  EXPECT_EQ(encode_base64(own->bytes()), encode_base64(escrow->bytes()));

  // A second refresh keeps them.
  const Json first = vault_;
  ASSERT_TRUE(refresh_public_and_grants(platform_, vault_, admin_).has_value());
  EXPECT_EQ(vault_["people"][1]["own"], first["people"][1]["own"]);
  EXPECT_NE(vault_["people"][1]["grants"], first["people"][1]["grants"]);  // sealed afresh
}

TEST_F(VaultGrants, WithoutARotationThereIsNoNextSigningKey) {
  // The next signing key and the other pending keys are held in separate fields, so both are
  // cleared. Bob's six grants shrink to three.
  admin_.signing_next_key.reset();
  admin_.next_keys.clear();
  ASSERT_TRUE(refresh_public_and_grants(platform_, vault_, admin_).has_value());
  EXPECT_FALSE(vault_["public"].contains("signingNext"));
  EXPECT_EQ(grant_names(vault_["people"][1]), (std::set<std::string>{"shared", "issuer:acme", "signing"}));
}

TEST_F(VaultGrants, FaultsLeaveTheDocumentAsItWas) {
  const Json before = vault_;
  struct Case {
    const char* what;
    void (*break_it)(SessionKeys&, Json&);
    const char* message;
  };
  // AAAA is valid Base64 but decodes to three bytes, so it gets past decoding and fails on length.
  // The bad keys sit on the last person, so a refresh that wrote entries as it went would be
  // caught by having changed the earlier ones.
  const Case cases[] = {
      {"no admin key", [](SessionKeys& k, Json&) { k.admin_key.reset(); },
       "Only an admin can do that."},
      {"no audit key", [](SessionKeys& k, Json&) { k.audit_key.reset(); },
       "Only an admin can do that."},
      {"no signing key", [](SessionKeys& k, Json&) { k.signing_key.reset(); },
       "Only an admin can do that."},
      {"a public key that is not Base64", [](SessionKeys&, Json& v) { v["people"][3]["public"] = "?"; },
       "The vault is damaged (bad base64)."},
      {"a public key of the wrong length",
       [](SessionKeys&, Json& v) { v["people"][3]["public"] = "AAAA"; },
       "The vault is damaged (a key has the wrong length)."},
      {"no recovery entry", [](SessionKeys&, Json& v) { v.erase("recovery"); },
       "The vault is damaged (a key has the wrong length)."},
  };
  for (const Case& c : cases) {
    // Fresh clones for each case, because break_it removes keys and admin_ must stay whole for the
    // next one.
    SessionKeys keys;
    keys.shared_key = admin_.shared_key.clone();
    keys.signing_key = admin_.signing_key->clone();
    keys.audit_key = admin_.audit_key->clone();
    keys.admin_key = admin_.admin_key->clone();
    Json vault = before;
    c.break_it(keys, vault);
    // Taken after the damage, so the comparison below shows changes made by the refresh and not by
    // break_it.
    const Json broken = vault;
    const auto done = refresh_public_and_grants(platform_, vault, keys);
    ASSERT_FALSE(done.has_value()) << c.what;
    EXPECT_EQ(done.error(), c.message) << c.what;
    EXPECT_EQ(vault, broken) << c.what;
  }
}

TEST_F(VaultGrants, ARefreshedAndSignedDocumentIsTrusted) {
  vault_["adminChain"] = Json::array({{{"pub", encode_base64(admin_.admin_key->public_key)}}});
  ASSERT_TRUE(refresh_public_and_grants(platform_, vault_, admin_).has_value());
  // Signed after the refresh, because a later change to the document would no longer match the
  // signature.
  sign_vault(vault_, *admin_.admin_key);
  const auto trusted = walk_admin_chain(vault_, admin_.admin_key->public_key);
  ASSERT_TRUE(trusted.has_value()) << trusted.error();
  EXPECT_TRUE(verify_vault_signature(vault_, *trusted).has_value());
  // The current signing key and the next one, since the fixture is in the middle of a rotation.
  EXPECT_EQ(collect_signing_keys(vault_)->size(), 2u);
}

}  // namespace
}  // namespace lw
