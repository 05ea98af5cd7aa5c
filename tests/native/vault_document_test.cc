/*
 * Checks how vault.json is written, read, signed and trusted, and how the keys inside it are
 * decoded and opened. The fixture builds one sound, signed document in a fresh folder. Tests then
 * alter it or a copy, and sign it again just where the signature must not be the reason for a
 * refusal. Trust takes two steps in a fixed order: the admin chain leads from a key the person
 * already trusts to the current admin key, and that key then checks the document's signature.
 * Reading the file by itself looks at nothing beyond the JSON, the format and the version.
 */
#include "vault/vault_document.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "main/file_errors.h"
#include "vault/base64.h"
#include "vault/password_key.h"
#include "vault_test_platform.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using vault_testing::VaultTestPlatform;

// These sentences are written out here and not taken from the code under test, so that a change in
// their wording fails the tests.
constexpr const char* kNotTrusted = "vault.json was changed outside the app, so it is not trusted.";
constexpr const char* kNewer = "This data folder was protected by a newer version of Ledgerwick.";
constexpr const char* kBadBase64 = "The vault is damaged (bad base64).";
constexpr const char* kWrongLength = "The vault is damaged (a key has the wrong length).";

std::string b64(const PublicKey& key) { return encode_base64(key); }

// A sound protected folder's document: one admin, one editor, the recovery entry, signed
// by the first admin key. Grants carry real sealed keys so they can be opened.
class VaultDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number and the test's name keep test runs that go on at the same time out of each
    // other's folders.
    folder_ = fs::temp_directory_path() /
              ("lw-vault-" + std::to_string(std::random_device{}()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    admin_key_ = generate_key_pair(platform_).value();
    signing_key_ = generate_key_pair(platform_).value();
    audit_key_ = generate_box_key_pair(platform_).value();
    ann_ = generate_box_key_pair(platform_).value();
    bob_ = generate_box_key_pair(platform_).value();
    recovery_ = generate_box_key_pair(platform_).value();
    shared_key_ = random_key(platform_).value();
    // make_vault needs the public keys and seals the shared key for each person, so all of them
    // have to be made first. Signing comes last because the signature covers the finished content.
    vault_ = make_vault();
    sign_vault(vault_, admin_key_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Only the grant is real, sealed to the person's own public key. The salt and the keyring are
  // filler bytes, which is enough because no test here opens a keyring. The right to delete
  // invoices follows the role, so an editor starts with false.
  Json person(const std::string& id, const std::string& name, const std::string& role,
              const BoxKeyPair& keys) {
    return Json{
        {"id", id},
        {"name", name},
        {"role", role},
        {"issuers", "all"},
        {"rights", {{"deleteInvoices", role == "admin"}, {"exportData", true}}},
        {"mustChange", false},
        {"public", b64(keys.public_key)},
        {"salt", encode_base64(std::string(16, 's'))},
        {"keyring", encode_base64(std::string(80, 'k'))},
        {"grants", {{"shared", seal_key(platform_, keys.public_key, shared_key_.bytes()).value()}}},
    };
  }

  // The first link of the chain has no signature, since there is no earlier admin key that could
  // have made one. The recovery entry has the same shape as a person but stands outside `people`.
  // The result is unsigned until sign_vault has run on it.
  Json make_vault() {
    Json recovery = person("recovery", "Recovery key", "admin", recovery_);
    return Json{
        {"adminChain", Json::array({{{"pub", b64(admin_key_.public_key)}}})},
        {"created", 1700000000},
        {"format", "ledgerwick-vault"},
        {"issuers", Json::array({"acme"})},
        {"kdf", kdf_params_json(KdfParams{})},
        {"lockMinutes", 15},
        {"people", Json::array({person("p-0123456789ab", "Ann", "admin", ann_),
                                person("p-ba9876543210", "Bob", "editor", bob_)})},
        {"public",
         {{"admin", b64(admin_key_.public_key)},
          {"audit", b64(audit_key_.public_key)},
          {"signing", b64(signing_key_.public_key)}}},
        {"recovery", recovery},
        {"version", 1},
        {"workspace", "00112233445566778899aabbccddeeff"},
    };
  }

  // Goes around write_vault, so a test can store text that is not a valid document at all.
  void write_text(const std::string& text) {
    std::ofstream(folder_ / "vault.json", std::ios::binary) << text;
  }
  // Reads in binary mode because the tests compare the file byte for byte.
  std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Appends a link for `next`, signed by `previous`, and makes `next` the admin key.
  void rotate_admin(const SigningKeyPair& previous, const SigningKeyPair& next) {
    const std::string pub = b64(next.public_key);
    const std::string text = "admin:" + pub;
    // The signature covers the text "admin:" followed by the Base64 form of the key. With this
    // prefix, a signature the admin key made over other content cannot be passed off as a link.
    vault_["adminChain"].push_back(
        {{"pub", pub}, {"sig", encode_base64(sign_message(previous, byte_span(text)))}});
    vault_["public"]["admin"] = pub;
    // The chain and the public keys are part of what the document's signature covers, so it has to
    // be made again, now with the new key.
    sign_vault(vault_, next);
  }

  // The whole trust check a person runs at sign-in.
  std::expected<PublicKey, std::string> trust(const Json& vault, const PublicKey& from) {
    // The walk comes first because the signature is checked with the key it arrives at and not
    // with `from`. After a rotation, `from` may be an older key that did not sign this document.
    auto key = walk_admin_chain(vault, from);
    if (!key) return key;
    if (auto signed_ok = verify_vault_signature(vault, *key); !signed_ok) {
      return std::unexpected(signed_ok.error());
    }
    return key;
  }

  VaultTestPlatform platform_;
  fs::path folder_;
  // The secret halves are kept here because the document itself holds public keys and sealed
  // grants. Tests need the secrets to sign again and to open what was sealed.
  SigningKeyPair admin_key_, signing_key_;
  BoxKeyPair audit_key_, ann_, bob_, recovery_;
  SecretKey shared_key_;
  Json vault_;
};

// ---- reading and writing --------------------------------------------------------------

TEST_F(VaultDocument, WritesTwoSpaceJsonThroughTheTemporaryNameAndReadsItBack) {
  ASSERT_TRUE(write_vault(folder_, vault_).has_value());
  const std::string text = read_text(folder_ / "vault.json");
  // The file has to match the two-space dump exactly, without a line break at the end.
  EXPECT_EQ(text, vault_.dump(2));
  EXPECT_NE(text.back(), '\n');
  EXPECT_TRUE(text.starts_with("{\n  \"adminChain\": [\n    {\n      \"pub\": \""));
  // Keys in byte order at every level.
  EXPECT_LT(text.find("\"adminChain\""), text.find("\"created\""));
  EXPECT_LT(text.find("\"mustChange\""), text.find("\"name\""));
  EXPECT_LT(text.find("\"keyring\""), text.find("\"mustChange\""));
  // The temporary file must have taken the final name, leaving nothing behind.
  EXPECT_FALSE(fs::exists(folder_ / "vault.tmp"));

  const auto read = read_vault(folder_);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, vault_);
  EXPECT_TRUE(trust(*read, admin_key_.public_key).has_value());
}

TEST_F(VaultDocument, WriteCreatesTheFolderAndFailsWithoutTouchingTheOldFile) {
  // Neither `new` nor `data` exists yet, so both levels have to be created.
  const fs::path fresh = folder_ / "new" / "data";
  ASSERT_TRUE(write_vault(fresh, vault_).has_value());
  EXPECT_TRUE(fs::exists(fresh / "vault.json"));

  // A folder where the temporary file must go: the write fails, the document stays.
  ASSERT_TRUE(write_vault(folder_, vault_).has_value());
  const std::string before = read_text(folder_ / "vault.json");
  // A folder under the temporary name makes opening the file fail for every user. Taking away
  // write permission would not stop a test run as root.
  fs::create_directory(folder_ / "vault.tmp");
  Json changed = vault_;
  changed["lockMinutes"] = 30;
  const auto failed = write_vault(folder_, changed);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("Could not write " + path_text(folder_ / "vault.tmp") +
                                         ": "))
      << failed.error();
  // The failure comes before the old file is replaced, so it still holds the earlier text and not
  // the new lockMinutes.
  EXPECT_EQ(read_text(folder_ / "vault.json"), before);

  // A file where the data folder must be.
  std::ofstream(folder_ / "plain-file") << "x";
  // The path exists but is a file, so the error comes from the step that creates the folder,
  // before any temporary file is opened.
  const auto no_folder = write_vault(folder_ / "plain-file", vault_);
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_TRUE(no_folder.error().starts_with("Could not create " +
                                            path_text(folder_ / "plain-file")))
      << no_folder.error();
}

TEST_F(VaultDocument, ReadingRefusesWhatItCannotUseWithTheExactSentence) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Text that does not parse is damaged. JSON that does parse, but is not an object with exactly
  // this format and the integer 1, counts as coming from a newer program. The type matters: "1",
  // 1.0 and true are refused, though a loose comparison could take them for 1. So is 0, although
  // it is lower.
  const Case cases[] = {
      {"", "vault.json is damaged."},
      {"{\"format\": \"ledgerwick-vault\",", "vault.json is damaged."},
      {"not json", "vault.json is damaged."},
      {R"({"format": "ledgerwick-vault", "version": 2})", kNewer},
      {R"({"format": "ledgerwick-vault", "version": "1"})", kNewer},
      {R"({"format": "ledgerwick-vault", "version": 1.0})", kNewer},
      {R"({"format": "ledgerwick-vault", "version": 0})", kNewer},
      {R"({"format": "ledgerwick-vault", "version": true})", kNewer},
      {R"({"format": "ledgerwick-vault"})", kNewer},
      {R"({"format": "ledgerwick-export", "version": 1})", kNewer},
      {R"({"format": "Ledgerwick-vault", "version": 1})", kNewer},
      {R"({"version": 1})", kNewer},
      {R"([{"format": "ledgerwick-vault", "version": 1}])", kNewer},
  };
  for (const Case& c : cases) {
    write_text(c.text);
    const auto read = read_vault(folder_);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error(), c.message) << c.text;
  }
  // Nothing else is checked on reading.
  write_text(R"({"format": "ledgerwick-vault", "version": 1})");
  EXPECT_TRUE(read_vault(folder_).has_value());
}

TEST_F(VaultDocument, AnUnreadableFileGivesTheSystemsReason) {
  EXPECT_EQ(read_vault(folder_).error(), "Could not read the vault: No such file or directory");
  // On Linux a folder can be opened for reading and fails only at the first read. A reader that
  // checked just the opening would miss this error and see an empty file.
  fs::create_directory(folder_ / "vault.json");
  EXPECT_EQ(read_vault(folder_).error(), "Could not read the vault: Is a directory");
}

// ---- the signature ----------------------------------------------------------------------

TEST_F(VaultDocument, SignedPayloadLeavesOutOnlyWhatAPersonChangesAlone) {
  // A person who changes their password has no admin key and so cannot sign the document again.
  // The fields that such a change touches have to stay outside the signature, or it would break.
  const Json payload = signed_payload(vault_);
  EXPECT_FALSE(payload.contains("signature"));
  for (const Json& entry : payload["people"]) {
    EXPECT_FALSE(entry.contains("salt"));
    EXPECT_FALSE(entry.contains("keyring"));
    EXPECT_FALSE(entry.contains("mustChange"));
    EXPECT_TRUE(entry.contains("grants"));
  }
  EXPECT_FALSE(payload["recovery"].contains("salt"));
  EXPECT_FALSE(payload["recovery"].contains("keyring"));
  // The recovery entry differs from a person's here: its salt and keyring are left out too, but
  // its mustChange stays under the signature.
  EXPECT_TRUE(payload["recovery"].contains("mustChange"));
  EXPECT_TRUE(vault_.contains("signature"));  // the document itself is untouched
  EXPECT_TRUE(vault_["people"][0].contains("salt"));
}

TEST_F(VaultDocument, HandEditsOfSignedFieldsBreakTrustAndPasswordFieldsDoNot) {
  struct Edit {
    const char* what;
    void (*apply)(Json&);
    bool still_trusted;
  };
  // The edits are not signed again, so each row says whether the field is covered by the
  // signature. An edit must really change the value: Bob is an editor, so his deleteInvoices was
  // false and his mustChange too. Adding a second copy of Bob's own sound entry is refused as
  // well, because the list is signed as a whole.
  const Edit edits[] = {
      {"role", [](Json& v) { v["people"][1]["role"] = "admin"; }, false},
      {"rights", [](Json& v) { v["people"][1]["rights"]["deleteInvoices"] = true; }, false},
      {"issuers", [](Json& v) { v["people"][1]["issuers"] = Json::array({"acme"}); }, false},
      {"name", [](Json& v) { v["people"][0]["name"] = "Anne"; }, false},
      {"grants", [](Json& v) { v["people"][1]["grants"].erase("shared"); }, false},
      {"lockMinutes", [](Json& v) { v["lockMinutes"] = 60; }, false},
      {"a new person", [](Json& v) { v["people"].push_back(v["people"][1]); }, false},
      {"recovery mustChange", [](Json& v) { v["recovery"]["mustChange"] = true; }, false},
      {"signing key", [](Json& v) { v["public"]["signing"] = v["public"]["audit"]; }, false},
      {"mustChange", [](Json& v) { v["people"][1]["mustChange"] = true; }, true},
      {"salt", [](Json& v) { v["people"][1]["salt"] = "c2FsdA=="; }, true},
      {"keyring", [](Json& v) { v["people"][0]["keyring"] = "a2V5cmluZw=="; }, true},
      {"recovery salt", [](Json& v) { v["recovery"]["salt"] = "c2FsdA=="; }, true},
  };
  for (const Edit& edit : edits) {
    // Each row starts from the sound document, so edits do not add up and a refusal belongs to one
    // field.
    Json edited = vault_;
    edit.apply(edited);
    // Through the file, as a sign-in meets it.
    ASSERT_TRUE(write_vault(folder_, edited).has_value());
    const Json read = read_vault(folder_).value();
    const auto trusted = trust(read, admin_key_.public_key);
    if (edit.still_trusted) {
      EXPECT_TRUE(trusted.has_value()) << edit.what << ": " << trusted.error();
    } else {
      ASSERT_FALSE(trusted.has_value()) << edit.what;
      EXPECT_EQ(trusted.error(), kNotTrusted) << edit.what;
    }
  }
}

TEST_F(VaultDocument, SignatureFaults) {
  Json missing = vault_;
  missing.erase("signature");
  // A missing signature gets the same answer as a wrong one. It must not be treated as a document
  // that simply was never signed.
  EXPECT_EQ(verify_vault_signature(missing, admin_key_.public_key).error(), kNotTrusted);

  Json not_base64 = vault_;
  // Four characters are a full Base64 group, so it is the characters that are refused here and not
  // the length.
  not_base64["signature"] = "%%%%";
  EXPECT_EQ(verify_vault_signature(not_base64, admin_key_.public_key).error(), kBadBase64);

  Json short_signature = vault_;
  // The text is valid Base64 again, but of 63 bytes. A signature of the wrong length counts as one
  // that does not match, not as a damaged file.
  short_signature["signature"] = encode_base64(
      decode_base64(vault_["signature"].get<std::string>()).value().substr(0, 63));
  EXPECT_EQ(verify_vault_signature(short_signature, admin_key_.public_key).error(), kNotTrusted);

  // Signed by another key, or checked with a key that is no Ed25519 point.
  EXPECT_EQ(verify_vault_signature(vault_, signing_key_.public_key).error(), kNotTrusted);
  EXPECT_EQ(verify_vault_signature(vault_, PublicKey{}).error(), kNotTrusted);
  EXPECT_TRUE(verify_vault_signature(vault_, admin_key_.public_key).has_value());
}

// ---- the admin chain --------------------------------------------------------------------

TEST_F(VaultDocument, APersonTrustingAnOlderAdminKeyFollowsTheChainToTheNewest) {
  const SigningKeyPair second = generate_key_pair(platform_).value();
  const SigningKeyPair third = generate_key_pair(platform_).value();
  rotate_admin(admin_key_, second);
  rotate_admin(second, third);
  ASSERT_EQ(vault_["adminChain"].size(), 3u);
  // Starts at the oldest, the middle and the newest key. They have two, one and no links left to
  // follow, and each has to end at the third key.
  for (const PublicKey& from : {admin_key_.public_key, second.public_key, third.public_key}) {
    const auto trusted = trust(vault_, from);
    ASSERT_TRUE(trusted.has_value()) << trusted.error();
    EXPECT_EQ(*trusted, third.public_key);
  }
  // A key that is not on the chain at all.
  EXPECT_EQ(walk_admin_chain(vault_, signing_key_.public_key).error(), kNotTrusted);
}

TEST_F(VaultDocument, AChainNotEndingAtThePublicAdminKeyIsRefused) {
  const SigningKeyPair second = generate_key_pair(platform_).value();
  rotate_admin(admin_key_, second);
  // Every link is sound, but `public` still names (and a signature is made by) the first.
  vault_["public"]["admin"] = b64(admin_key_.public_key);
  // Signed again with the first key, so the signature itself is sound and the mismatch between the
  // end of the chain and `public` is what remains to refuse.
  sign_vault(vault_, admin_key_);
  EXPECT_EQ(walk_admin_chain(vault_, admin_key_.public_key).error(), kNotTrusted);
  EXPECT_EQ(walk_admin_chain(vault_, second.public_key).error(), kNotTrusted);
}

TEST_F(VaultDocument, AKeyNotChainedFromTheTrustedOneIsRefused) {
  // Someone with write access to the folder appends their own key, signing the link with
  // it, and re-signs the document.
  const SigningKeyPair intruder = generate_key_pair(platform_).value();
  // The intruder stands in for both the previous and the next key. `public`, the end of the chain
  // and the document's signature then all agree, and the one thing wrong is that the link was not
  // signed by the admin key before it.
  rotate_admin(intruder, intruder);
  EXPECT_EQ(walk_admin_chain(vault_, admin_key_.public_key).error(), kNotTrusted);

  // Or replaces the whole chain with one of their own.
  vault_["adminChain"] = Json::array({{{"pub", b64(intruder.public_key)}}});
  sign_vault(vault_, intruder);
  // Here the trusted key no longer appears on the chain, so the walk has nowhere to start,
  // although the document is consistent in itself.
  EXPECT_EQ(walk_admin_chain(vault_, admin_key_.public_key).error(), kNotTrusted);
}

TEST_F(VaultDocument, LinkFaultsGiveTheirOwnSentences) {
  const SigningKeyPair second = generate_key_pair(platform_).value();
  // Also names the link's key as the public admin key, because otherwise the walk would be refused
  // for not ending there and the link's own fault would stay hidden. The document is not signed
  // again, since walk_admin_chain is called alone and the tests need no signature check.
  auto with_link = [&](const Json& link) {
    Json vault = vault_;
    vault["adminChain"].push_back(link);
    vault["public"]["admin"] = link.value("pub", "");
    return walk_admin_chain(vault, admin_key_.public_key);
  };
  // Signs with the real admin key whatever text it is given. That allows a link whose signature is
  // right but whose `pub` is not a key.
  auto signed_link = [&](const std::string& pub) {
    const std::string text = "admin:" + pub;
    return Json{{"pub", pub},
                {"sig", encode_base64(sign_message(admin_key_, byte_span(text)))}};
  };
  const std::string pub = b64(second.public_key);
  // The sound link has to pass first, which shows that the refusals below come from the part that
  // was changed.
  EXPECT_TRUE(with_link(signed_link(pub)).has_value());

  EXPECT_EQ(with_link({{"pub", pub}, {"sig", "bad!"}}).error(), kBadBase64);
  EXPECT_EQ(with_link({{"pub", pub}}).error(), kNotTrusted);  // no signature at all
  // This has the length of a signature, 64 bytes, so it gets as far as the check against the key
  // and fails there.
  EXPECT_EQ(with_link({{"pub", pub}, {"sig", encode_base64(std::string(64, 'x'))}}).error(),
            kNotTrusted);
  Json other_text = signed_link(pub);
  // The right key signed the right `pub`, but without the prefix. The link is refused because the
  // signed text differs.
  other_text["sig"] = encode_base64(sign_message(admin_key_, byte_span(pub)));  // no "admin:"
  EXPECT_EQ(with_link(other_text).error(), kNotTrusted);
  // A properly signed link whose `pub` is not a key.
  EXPECT_EQ(with_link(signed_link("not base64")).error(), kBadBase64);
  // The signature matches and the Base64 is valid, so the 31 bytes are what the length check
  // finds.
  EXPECT_EQ(with_link(signed_link(encode_base64(std::string(31, 'k')))).error(), kWrongLength);
}

// ---- sessions ---------------------------------------------------------------------------

TEST_F(VaultDocument, TrustedReadsCheckTheSignatureWithTheSessionsKey) {
  ASSERT_TRUE(write_vault(folder_, vault_).has_value());
  SessionKeys keys;
  keys.trusted_admin_key = admin_key_.public_key;
  EXPECT_TRUE(read_trusted_vault(folder_, keys).has_value());

  // Not an admin: a role without the key, or the key without the role.
  EXPECT_EQ(read_vault_as_admin(folder_, "admin", keys).error(), "Only an admin can do that.");
  // The session gets its own clone of the key pair, and the fixture keeps the one it needs.
  keys.admin_key = admin_key_.clone();
  EXPECT_EQ(read_vault_as_admin(folder_, "editor", keys).error(), "Only an admin can do that.");
  const auto as_admin = read_vault_as_admin(folder_, "admin", keys);
  // Both conditions hold only now: the role is "admin" and the session has the key. Each of them
  // alone was refused above.
  ASSERT_TRUE(as_admin.has_value()) << as_admin.error();
  EXPECT_EQ(*as_admin, vault_);

  // Changed on disk after sign-in.
  Json edited = vault_;
  // The edit gives Bob the admin role without a new signature. Both kinds of read have to notice
  // it, because the file can change at any time after the sign-in.
  edited["people"][1]["role"] = "admin";
  ASSERT_TRUE(write_vault(folder_, edited).has_value());
  EXPECT_EQ(read_trusted_vault(folder_, keys).error(), kNotTrusted);
  EXPECT_EQ(read_vault_as_admin(folder_, "admin", keys).error(), kNotTrusted);

  // Reading faults come first.
  write_text("{}");
  // An empty object has neither a format nor a signature. The answer about the format shows that
  // reading is checked before trust.
  EXPECT_EQ(read_trusted_vault(folder_, keys).error(), kNewer);
  // And a session trusting another key refuses a sound document.
  ASSERT_TRUE(write_vault(folder_, vault_).has_value());
  keys.trusted_admin_key = signing_key_.public_key;
  EXPECT_EQ(read_trusted_vault(folder_, keys).error(), kNotTrusted);
}

// ---- keys in the document ---------------------------------------------------------------

TEST_F(VaultDocument, CollectsTheSigningKeysFilesMayBeSignedWith) {
  EXPECT_EQ(collect_signing_keys(vault_).value(), std::vector<PublicKey>{signing_key_.public_key});

  const SigningKeyPair next = generate_key_pair(platform_).value();
  Json rotating = vault_;
  // While the signing key is being replaced, files may carry a signature from either key, so both
  // are returned, the current one first.
  rotating["public"]["signingNext"] = b64(next.public_key);
  EXPECT_EQ(collect_signing_keys(rotating).value(),
            (std::vector<PublicKey>{signing_key_.public_key, next.public_key}));
  rotating["public"]["signingNext"] = "";
  EXPECT_EQ(collect_signing_keys(rotating)->size(), 1u);

  struct Case {
    std::string signing;
    const char* message;
  };
  // The rows fail at successive checks: the Base64, then the length of 32 bytes, and last whether
  // bytes of the right length are a usable signing key.
  const Case faults[] = {
      {"*", kBadBase64},
      {encode_base64(std::string(33, 'k')), kWrongLength},
      {encode_base64(std::string(32, '\0')), "vault.json is damaged."},
  };
  for (const Case& c : faults) {
    Json broken = vault_;
    // The fault goes into signingNext while `signing` stays sound. One bad key has to fail the
    // whole collection and must not just be skipped.
    broken["public"]["signingNext"] = c.signing;
    EXPECT_EQ(collect_signing_keys(broken).error(), c.message) << c.signing;
  }
}

TEST_F(VaultDocument, OpensAGrantOnlyForItsPerson) {
  const Json& ann = vault_["people"][0];
  const auto shared = open_grant(ann, "shared", ann_);
  ASSERT_TRUE(shared.has_value()) << shared.error();
  // There are two layers: the outer result says whether opening went wrong, the inner optional
  // whether the person has such a grant at all. Not being granted a key is a normal answer and not
  // an error.
  ASSERT_TRUE(shared->has_value());
  EXPECT_EQ(encode_base64((*shared)->bytes()), encode_base64(shared_key_.bytes()));

  EXPECT_FALSE(open_grant(ann, "issuer:acme", ann_).value().has_value());  // not granted
  EXPECT_EQ(open_grant(ann, "shared", bob_).error(), "A key could not be opened.");

  Json odd = ann;
  // A grant that is not text counts as not granted, while text that is not Base64, as in the next
  // entry, is an error.
  odd["grants"]["admin"] = 5;
  odd["grants"]["audit"] = "**";
  // Properly sealed for Ann, so it opens, but the 16 bytes inside are too short to be a key.
  odd["grants"]["signing"] = seal_key(platform_, ann_.public_key, byte_span(std::string(16, 'x'))).value();
  EXPECT_FALSE(open_grant(odd, "admin", ann_).value().has_value());
  EXPECT_EQ(open_grant(odd, "audit", ann_).error(), kBadBase64);
  EXPECT_EQ(open_grant(odd, "signing", ann_).error(), kWrongLength);
  // A `grants` that is not an object is treated as holding no grants.
  EXPECT_FALSE(open_grant(Json{{"grants", "x"}}, "shared", ann_).value().has_value());
}

}  // namespace
}  // namespace lw
