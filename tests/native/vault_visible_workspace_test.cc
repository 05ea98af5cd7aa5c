/*
 * Checks how a workspace is divided into one part per issuer plus a shared part, and how the parts
 * that a key holder can open are put back together. The split tests work on JSON alone. The
 * fixture's SetUp signs a vault and writes every part as a data file with the admin's keys, and
 * its tests then read that folder with full or reduced key sets, sometimes after damaging a file.
 * Both halves use sample_workspace, so the expected ids and counts go back to its records.
 */
#include "vault/visible_workspace.h"

#include <gtest/gtest.h>

#include "main/atomic_write.h"
#include "vault/base64.h"
#include "vault/protected_file.h"
#include "vault/protected_template_file.h"
#include "vault/vault_document.h"
#include "vault/workspace_split.h"
#include "vault_test_platform.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using vault_testing::ScratchFolder;
using vault_testing::VaultTestPlatform;

// Three issuers, clients, languages, and records of known and unknown issuers.
Json sample_workspace() {
  // The issuers stand as b, a, c so that a result in the order a, b, c cannot have come from this
  // list. No issuer is called "zz" or "gone" and i5 has no issuerId, so i2, p1 and i5 have to land
  // in the shared part.
  return Json::parse(R"({
    "version": 2,
    "issuers": [{"id": "b", "name": "Beta"}, {"id": "a", "name": "Alpha"}, {"id": "c", "name": "Gamma"}],
    "clients": [{"id": "k1", "name": "Client"}],
    "languages": [{"code": "de"}],
    "settings": {"x": 1},
    "invoices": [{"id": "i1", "issuerId": "a", "number": "A-1"},
                 {"id": "i2", "issuerId": "zz", "number": "Z-1"},
                 {"id": "i3", "issuerId": "b", "number": "B-1"},
                 {"id": "i4", "issuerId": "a", "number": "A-2"},
                 {"id": "i5", "number": "none"}],
    "documents": [{"id": "d1", "issuerId": "c", "title": "Letter"}],
    "persons": [{"id": "p1", "issuerId": "gone", "name": "Pat"}]
  })");
}

TEST(WorkspaceSplit, EachIssuerGetsItsRecordsAndTheRestIsShared) {
  const auto parts = split_by_issuer(sample_workspace());
  ASSERT_TRUE(parts.has_value()) << parts.error();
  std::vector<std::string> scopes;
  for (const auto& [scope, part] : *parts) scopes.push_back(scope);
  EXPECT_EQ(scopes, (std::vector<std::string>{"issuer:a", "issuer:b", "issuer:c", "shared"}));

  // Comparing dumped text pins the order of records as well as their values: i1 stays before i4.
  // Alpha has no documents, so its part has no such key, while Gamma's below keeps an empty
  // "invoices" list.
  EXPECT_EQ(parts->at("issuer:a").dump(),
            R"({"invoices":[{"id":"i1","issuerId":"a","number":"A-1"},)"
            R"({"id":"i4","issuerId":"a","number":"A-2"}],"issuer":{"id":"a","name":"Alpha"}})");
  EXPECT_EQ(parts->at("issuer:c").dump(),
            R"({"documents":[{"id":"d1","issuerId":"c","title":"Letter"}],)"
            R"("invoices":[],"issuer":{"id":"c","name":"Gamma"}})");
  // Neither "version" nor the issuer list goes into the shared part; each issuer's own object
  // travels in its own part.
  EXPECT_EQ(parts->at("shared").dump(),
            R"({"clients":[{"id":"k1","name":"Client"}],)"
            R"("invoices":[{"id":"i2","issuerId":"zz","number":"Z-1"},{"id":"i5","number":"none"}],)"
            R"("languages":[{"code":"de"}],"persons":[{"id":"p1","issuerId":"gone","name":"Pat"}],)"
            R"("settings":{"x":1}})");

  // Without issuers there is still a shared part, with "clients" and "invoices" as empty lists;
  // absent languages and settings are not made up.
  const auto empty = split_by_issuer(Json{{"version", 2}});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->at("shared").dump(), R"({"clients":[],"invoices":[]})");
  EXPECT_EQ(empty->size(), 1u);
}

TEST(WorkspaceSplit, RefusesWhatCannotBeDivided) {
  // A missing, empty or numeric id gives the same message. The repeated "a" has "b" between its
  // two places, so comparing neighbours alone would miss it.
  const std::pair<const char*, const char*> cases[] = {
      {R"([])", "The data to save is not valid."},
      {R"("text")", "The data to save is not valid."},
      {R"({"issuers":[{"name":"x"}]})", "An issuer has no id."},
      {R"({"issuers":[{"id":""}]})", "An issuer has no id."},
      {R"({"issuers":[{"id":5}]})", "An issuer has no id."},
      {R"({"issuers":[{"id":"a"},{"id":"b"},{"id":"a"}]})", "Two issuers have the same id."},
  };
  for (const auto& [text, expected] : cases) {
    const auto parts = split_by_issuer(Json::parse(text));
    // Success is turned into the word "divided", so a text wrongly accepted shows up as a plain
    // mismatch instead of error() being called on a result that holds a value.
    EXPECT_EQ(parts ? std::string("divided") : parts.error(), expected) << text;
  }
}

// A folder written by an admin's keys; tests read it with other people's keys.
class VisibleWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    admin_.shared_key = random_key(platform_).value();
    for (const char* id : {"a", "b", "c"}) admin_.issuer_keys.emplace(id, random_key(platform_).value());
    admin_.signing_key = generate_key_pair(platform_).value();
    admin_.admin_key = generate_key_pair(platform_).value();
    // The admin's keys are also used for reading in the tests, so they name the trusted admin key
    // just as seeing() does.
    admin_.trusted_admin_key = admin_.admin_key->public_key;
    vault_ = Json{{"format", "ledgerwick-vault"},
                  {"version", 1},
                  {"issuers", Json::array({"a", "b", "c"})},
                  {"public", {{"signing", encode_base64(admin_.signing_key->public_key)}}}};
    // Signing comes after the last field is set, because a field changed afterwards makes the
    // vault refused, as AnAlteredVaultIsNotLoaded shows.
    sign_vault(vault_, *admin_.admin_key);
    ASSERT_TRUE(write_vault(folder_.path, vault_).has_value());
    const WorkspaceParts parts = split_by_issuer(sample_workspace()).value();
    for (const auto& [scope, part] : parts) {
      ASSERT_TRUE(write_data_file(platform_, folder_.path, scope, part, admin_).has_value());
    }
  }

  // The keys of someone who may see only the given issuers.
  SessionKeys seeing(std::initializer_list<const char*> issuers) {
    // Keys are cloned so that admin_ keeps its own. The signing and admin key pairs are left
    // unset, an empty list gives the shared key alone, and an issuer other than a, b or c makes
    // at() throw.
    SessionKeys keys;
    keys.shared_key = admin_.shared_key.clone();
    for (const char* id : issuers) keys.issuer_keys.emplace(id, admin_.issuer_keys.at(id).clone());
    keys.trusted_admin_key = admin_.admin_key->public_key;
    return keys;
  }

  VaultTestPlatform platform_;
  // GoogleTest builds a new fixture for each test, so files damaged or deleted in one test do not
  // reach the next.
  ScratchFolder folder_;
  SessionKeys admin_;
  // Kept after SetUp so that a test can change a field and write the vault again without a new
  // signature.
  Json vault_;
};

TEST_F(VisibleWorkspace, MergesTheSharedFileAndTheIssuersInTheVaultsOrder) {
  const auto text = assemble_visible_workspace(folder_.path, admin_);
  ASSERT_TRUE(text.has_value()) << text.error();
  const Json merged = Json::parse(*text);
  // The shared part holds no version, so the 2 is put in while assembling.
  EXPECT_EQ(merged["version"], 2);
  EXPECT_EQ(merged["issuers"], Json::parse(R"([{"id":"a","name":"Alpha"},{"id":"b","name":"Beta"},)"
                                           R"({"id":"c","name":"Gamma"}])"));
  // The shared part gives i2 and i5, then issuer a gives i1 and i4, then b gives i3; c has no
  // invoices.
  std::vector<std::string> invoices;
  for (const Json& invoice : merged["invoices"]) invoices.push_back(invoice["id"]);
  // The shared file's own invoices come first.
  EXPECT_EQ(invoices, (std::vector<std::string>{"i2", "i5", "i1", "i4", "i3"}));
  EXPECT_EQ(merged["documents"].size(), 1u);
  EXPECT_EQ(merged["persons"].size(), 1u);
  EXPECT_EQ(merged["languages"], Json::parse(R"([{"code":"de"}])"));
  EXPECT_EQ(merged["settings"], Json::parse(R"({"x":1})"));
}

TEST_F(VisibleWorkspace, SomeoneSeesOnlyTheirIssuersAndHiddenFilesAreNotRead) {
  // Another issuer's file damaged: not read, so no failure for someone who cannot see it.
  ASSERT_TRUE(atomic_write(data_file_path(folder_.path, "issuer:c"), "garbage").has_value());
  const auto text = assemble_visible_workspace(folder_.path, seeing({"b"}));
  ASSERT_TRUE(text.has_value()) << text.error();
  const Json merged = Json::parse(*text);
  EXPECT_EQ(merged["issuers"], Json::parse(R"([{"id":"b","name":"Beta"}])"));
  EXPECT_EQ(merged["invoices"].size(), 3u);  // i2, i5 shared, i3 of "b"
  EXPECT_EQ(merged["clients"].size(), 1u);
  // The one document belongs to the hidden issuer c, yet the list is present and empty rather than
  // left out.
  EXPECT_EQ(merged["documents"], Json::array());

  // Someone who holds that issuer's key cannot load at all.
  EXPECT_EQ(assemble_visible_workspace(folder_.path, seeing({"b", "c"})).error(),
            "An issuer's data file is damaged.");

  // A deleted issuer file: that issuer and its records are simply missing.
  fs::remove(data_file_path(folder_.path, "issuer:c"));
  // Removing c's file above also removed the damaged bytes, which would otherwise fail this load,
  // since admin_ holds c's key. With a gone too, b is left: one issuer, and the invoices i2, i5
  // and i3.
  fs::remove(data_file_path(folder_.path, "issuer:a"));
  const Json rest = Json::parse(assemble_visible_workspace(folder_.path, admin_).value());
  EXPECT_EQ(rest["issuers"].size(), 1u);
  EXPECT_EQ(rest["invoices"].size(), 3u);
}

TEST_F(VisibleWorkspace, AnAlteredVaultIsNotLoaded) {
  // The new list is well formed and names an issuer whose file and key exist, so the refusal can
  // come from nothing but the signature, which was made over the old list.
  vault_["issuers"] = Json::array({"a"});
  ASSERT_TRUE(write_vault(folder_.path, vault_).has_value());
  EXPECT_EQ(assemble_visible_workspace(folder_.path, admin_).error(),
            "vault.json was changed outside the app, so it is not trusted.");
}

TEST_F(VisibleWorkspace, ProtectedTemplatesOpenOnlyUnderTheirOwnId) {
  const std::string zip = "PK\x03\x04 template bytes";
  // The kind, the id "Classic" and the scope are given when sealing, which ties the bytes to that
  // id wherever the file is later put.
  const std::string sealed = seal_protected_file(platform_, "template", "Classic", "shared",
                                                 admin_.shared_key, *admin_.signing_key,
                                                 byte_span(zip))
                                 .value();
  ASSERT_TRUE(atomic_write(build_template_path(folder_.path, "Classic"), sealed).has_value());
  EXPECT_EQ(build_template_path(folder_.path, "Classic"), folder_.path / "templates" / "Classic.bin");
  // No issuer key is held here: the shared key is enough to open a template, and the bytes come
  // back unchanged.
  EXPECT_EQ(read_template_file(folder_.path, seeing({}), "Classic").value(), zip);

  // The same sealed bytes under another file name must be refused, or one template could be
  // swapped for another by renaming files.
  ASSERT_TRUE(atomic_write(build_template_path(folder_.path, "Copy"), sealed).has_value());
  EXPECT_EQ(read_template_file(folder_.path, admin_, "Copy").error(),
            "A template was changed outside the app, so it is not trusted.");
  // This id would lead out of the templates folder, so it gets an error of its own instead of the
  // one for an unreadable file.
  EXPECT_EQ(read_template_file(folder_.path, admin_, "../x").error(), "Invalid template id.");
  EXPECT_TRUE(read_template_file(folder_.path, admin_, "Missing")
                  .error()
                  .starts_with("Could not read " + (folder_.path / "templates/Missing.bin").string()));
  // Just the shared key differs; the trusted admin key is still the right one. A wrong key gives
  // the same message as a moved file, so callers cannot tell the two apart.
  SessionKeys stranger = seeing({});
  stranger.shared_key = random_key(platform_).value();
  EXPECT_EQ(read_template_file(folder_.path, stranger, "Classic").error(),
            "A template was changed outside the app, so it is not trusted.");
}

}  // namespace
}  // namespace lw
