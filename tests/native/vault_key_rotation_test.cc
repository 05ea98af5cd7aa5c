#include "vault/key_rotation.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "main/helpers.h"
#include "media/media_commands.h"
#include "media/media_id.h"
#include "media/media_sealing.h"
#include "media/media_store.h"
#include "vault/activity_log.h"
#include "vault/base64.h"
#include "vault/protected_file.h"
#include "vault/protection_setup.h"
#include "vault/sign_in.h"
#include "vault/vault_document.h"
#include "vault/vault_people.h"
#include "vault/visible_workspace.h"
#include "vault_test_platform.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using vault_testing::ScratchFolder;
using vault_testing::VaultTestPlatform;

constexpr const char* kAdminPassword = "admin password";
constexpr const char* kWorkspace = R"({"version":2,
  "issuers":[{"id":"acme","name":"Acme"},{"id":"globex","name":"Globex"}],
  "clients":[{"id":"c1","name":"Client"}],
  "invoices":[{"id":"i1","issuerId":"acme","number":"A-1"},{"id":"i2","issuerId":"globex","number":"G-1"}]})";

// A protected folder (cheap Argon2) with Ann as admin, Ed an editor of acme, Vi a viewer of
// globex and Bo a second admin; Ann is signed in and the log is installed.
class KeyRotation : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)lock_session().take();
    auto answer = vault_testing::protect_cheaply(platform_, folder_, kWorkspace, "Ann", kAdminPassword);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    ann_ = (*answer)["profile"]["id"];
    ed_ = add("Ed", "editor", Json::array({"acme"}));
    vi_ = add("Vi", "viewer", Json::array({"globex"}));
    bo_ = add("Bo", "admin", "all");
    services_.wait = [](std::chrono::seconds) {};
  }
  void TearDown() override {
    (void)lock_session().take();
    failed_sign_ins().reset();
  }

  std::string add(const std::string& name, const std::string& role, const Json& issuers) {
    auto id = vault_add_person(platform_, folder_.path, name, role, issuers, nullptr, name + " password");
    EXPECT_TRUE(id.has_value());
    return id.value_or("");
  }

  Json vault() { return read_vault(folder_.path).value(); }
  std::string file(const std::string& relative) { return folder_.get(relative); }
  std::string issuer_file(const std::string& id) {
    return data_file_path(folder_.path, "issuer:" + id).lexically_relative(folder_.path).string();
  }
  SignedInSession& session() { return *lock_session().session(); }

  // Whether any person's grants still hold a pending key, or the vault a next signing key.
  bool rotation_unfinished() {
    const Json document = vault();
    if (document["public"].contains("signingNext")) return true;
    for (const Json& entry : document["people"]) {
      for (const auto& [name, value] : entry["grants"].items()) {
        if (name.starts_with("next:")) return true;
      }
    }
    return false;
  }

  // The workspace as the signed-in admin sees it now.
  Json visible() {
    auto text = assemble_visible_workspace(folder_.path, session().keys);
    EXPECT_TRUE(text.has_value()) << text.error();
    return Json::parse(text.value_or("null"));
  }

  std::vector<std::string> actions() {
    SessionLock lock = lock_session();
    const Json log = read_activity_log(folder_.path, *lock.session()).value();
    EXPECT_EQ(log["ok"], true) << log["problems"].dump();
    std::vector<std::string> found;
    for (const Json& entry : log["entries"]) found.push_back(entry["action"]);
    return found;
  }

  VaultTestPlatform platform_;
  ActivityLogInstallation log_{platform_};
  ScratchFolder folder_;
  SignInServices services_;
  std::string ann_, ed_, vi_, bo_;
};

TEST_F(KeyRotation, RemovingAViewerReplacesTheDataKeysTheyHeld) {
  const std::string shared_before = file("data/shared.bin");
  const std::string acme_before = file(issuer_file("acme"));
  const std::string globex_before = file(issuer_file("globex"));
  const std::string signing_before = vault()["public"]["signing"];
  const std::string old_shared = encode_hex(session().keys.shared_key.bytes());

  ASSERT_TRUE(vault_remove_person(platform_, folder_.path, vi_).has_value());
  EXPECT_FALSE(rotation_unfinished());
  EXPECT_EQ(vault()["people"].size(), 3u);
  EXPECT_EQ(vault()["public"]["signing"], signing_before);  // no signing key was lost
  EXPECT_NE(encode_hex(session().keys.shared_key.bytes()), old_shared);
  EXPECT_NE(file("data/shared.bin"), shared_before);
  EXPECT_NE(file(issuer_file("globex")), globex_before);
  EXPECT_EQ(file(issuer_file("acme")), acme_before);  // neither its key nor its signer changed
  EXPECT_EQ(visible()["invoices"].size(), 2u);
  EXPECT_EQ(actions().back(), "person.remove");

  // What the viewer knew opens nothing any more.
  EXPECT_EQ(sign_in(platform_, folder_.path, vi_, "Vi password").error(), "Unknown person.");
  folder_.put(issuer_file("globex"), globex_before);
  auto stale = assemble_visible_workspace(folder_.path, session().keys);
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error(), "An issuer's data file was changed outside the app, so it is not trusted.");
}

TEST_F(KeyRotation, RemovingAnEditorReplacesTheSigningKeyAndResignsEveryFile) {
  const std::string globex_before = file(issuer_file("globex"));
  const std::string signing_before = vault()["public"]["signing"];
  ASSERT_TRUE(vault_remove_person(platform_, folder_.path, ed_).has_value());
  EXPECT_FALSE(rotation_unfinished());
  EXPECT_NE(vault()["public"]["signing"], signing_before);
  // globex's key stays, but the file is signed again with the new key.
  const std::string globex_after = file(issuer_file("globex"));
  EXPECT_NE(globex_after, globex_before);
  EXPECT_EQ(Json::parse(globex_after)["data"], Json::parse(globex_before)["data"]);
  EXPECT_EQ(visible()["invoices"].size(), 2u);
  // Bo, whose key ring is older than every change, still signs in and reads everything.
  auto bo = sign_in(platform_, folder_.path, bo_, "Bo password");
  ASSERT_TRUE(bo.has_value()) << bo.error();
  EXPECT_TRUE(assemble_visible_workspace(folder_.path, bo->keys).has_value());
}

TEST_F(KeyRotation, RemovingAnAdminExtendsTheChainAndKeepsTheLogReadable) {
  const std::size_t links = vault()["adminChain"].size();
  const std::string audit_before = vault()["public"]["audit"];
  ASSERT_TRUE(vault_remove_person(platform_, folder_.path, bo_).has_value());
  const Json document = vault();
  ASSERT_EQ(document["adminChain"].size(), links + 1);
  const Json& previous = document["adminChain"][links - 1];
  const Json& added = document["adminChain"][links];
  const PublicKey previous_key = public_key_from_base64(previous["pub"].get<std::string>()).value();
  const std::string link = "admin:" + added["pub"].get<std::string>();
  const std::string signature = decode_base64(added["sig"].get<std::string>()).value();
  EXPECT_TRUE(verify_signature(previous_key, byte_span(link), byte_span(signature)));
  EXPECT_EQ(added["pub"], document["public"]["admin"]);
  EXPECT_NE(document["public"]["audit"], audit_before);
  EXPECT_EQ(session().keys.retired_audit_keys.size(), 1u);

  // Old entries, sealed to the retired audit key, are still read; so is the removal.
  const std::vector<std::string> log = actions();
  EXPECT_EQ(log.front(), "vault.setup");
  EXPECT_EQ(log.back(), "person.remove");
  // Ann's key ring names the first admin key; signing in walks the chain to the new one.
  (void)lock_session().take();
  auto again = vault_unlock(platform_, folder_.path, ann_, kAdminPassword, services_);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(actions().front(), "vault.setup");
}

TEST_F(KeyRotation, ChangingAccessReplacesOnlyWhatIsLost) {
  const std::string shared_before = file("data/shared.bin");
  const std::string acme_before = file(issuer_file("acme"));
  const std::string globex_before = file(issuer_file("globex"));

  // Adding an issuer to the viewer replaces nothing.
  ASSERT_TRUE(vault_update_person(platform_, folder_.path, vi_, "Vi", "viewer",
                                  Json::array({"globex", "acme"}), nullptr)
                  .has_value());
  EXPECT_EQ(file("data/shared.bin"), shared_before);
  EXPECT_EQ(file(issuer_file("acme")), acme_before);
  EXPECT_EQ(file(issuer_file("globex")), globex_before);

  // Taking acme away again replaces acme's key only.
  ASSERT_TRUE(vault_update_person(platform_, folder_.path, vi_, "Vi", "viewer",
                                  Json::array({"globex"}), nullptr)
                  .has_value());
  EXPECT_NE(file(issuer_file("acme")), acme_before);
  EXPECT_EQ(file("data/shared.bin"), shared_before);
  EXPECT_EQ(file(issuer_file("globex")), globex_before);
  EXPECT_FALSE(rotation_unfinished());

  // An admin made a viewer loses the admin, audit and signing keys.
  const Json before = vault();
  ASSERT_TRUE(vault_update_person(platform_, folder_.path, bo_, "Bo", "viewer", "all", nullptr)
                  .has_value());
  const Json after = vault();
  EXPECT_EQ(after["adminChain"].size(), before["adminChain"].size() + 1);
  EXPECT_NE(after["public"]["audit"], before["public"]["audit"]);
  EXPECT_NE(after["public"]["signing"], before["public"]["signing"]);
  EXPECT_EQ(visible()["invoices"].size(), 2u);

  // The only admin is not demoted, not even by herself; renaming herself renames the session.
  EXPECT_EQ(vault_update_person(platform_, folder_.path, ann_, "Ann", "editor", "all", nullptr).error(),
            "Make someone else an admin first.");
  ASSERT_TRUE(vault_update_person(platform_, folder_.path, ann_, " Ann B. ", "admin", "all", nullptr)
                  .has_value());
  EXPECT_EQ(session().name, "Ann B.");
  EXPECT_EQ(vault_update_person(platform_, folder_.path, "recovery", "R", "admin", "all", nullptr)
                .error(),
            "Unknown person.");
  const std::vector<std::string> log = actions();
  EXPECT_EQ(std::count(log.begin(), log.end(), "person.update"), 4);
}

TEST_F(KeyRotation, RemovalRefusals) {
  EXPECT_EQ(vault_remove_person(platform_, folder_.path, ann_).error(), "You can't remove yourself.");
  EXPECT_EQ(vault_remove_person(platform_, folder_.path, "recovery").error(), "Unknown person.");
  EXPECT_EQ(vault_remove_person(platform_, folder_.path, "p-000000000000").error(), "Unknown person.");
  ASSERT_TRUE(vault_unlock(platform_, folder_.path, bo_, "Bo password", services_).has_value());
  ASSERT_TRUE(vault_remove_person(platform_, folder_.path, ann_).has_value());
  // Bo is now the only admin: Ed may not remove him (no admin), nobody can remove the last one.
  ASSERT_TRUE(vault_unlock(platform_, folder_.path, ed_, "Ed password", services_).has_value());
  EXPECT_EQ(vault_remove_person(platform_, folder_.path, bo_).error(), "Only an admin can do that.");

}

// Bytes that sniff as PNG, different for each tag.
std::string png(const std::string& tag) { return std::string("\x89PNG\r\n\x1A\n", 8) + tag; }

CommandCall raw_call(std::string body, std::map<std::string, std::string> headers) {
  CommandCall call;
  call.body_kind = CommandCall::Body::Raw;
  call.body = std::move(body);
  call.headers = std::move(headers);
  return call;
}

TEST_F(KeyRotation, RemovingAPersonMovesTheirPrivateImagesIntoTheSharedLibrary) {
  const auto add = [&](const std::string& bytes, const Json& info) {
    auto reply = media_add(platform_, folder_.path,
                           raw_call(bytes, {{"x-info", info.dump()}, {"x-day", "2024-05-01"}}));
    EXPECT_TRUE(reply.has_value()) << (reply ? "" : reply.error());
    return reply ? reply->json : Json();
  };
  const auto put_thumb = [&](const std::string& id) {
    ASSERT_TRUE(media_thumb_put(platform_, folder_.path, raw_call(png("thumb"), {{"x-id", id}}))
                    .has_value());
  };
  // Ann already has the second picture in the shared library.
  const Json ann_copy = add(png("two"), Json{{"name", "Ann's"}});
  ASSERT_TRUE(vault_unlock(platform_, folder_.path, ed_, "Ed password", services_).has_value());
  const Json one = add(png("one"), Json{{"private", true}, {"name", "One"}, {"tags", {"x"}}});
  const Json two = add(png("two"), Json{{"private", true}, {"name", "Two"}});
  ASSERT_EQ(one["private"], true);
  const std::string one_id = one["id"], two_id = two["id"];
  put_thumb(one_id);
  put_thumb(two_id);
  const std::string own_index = "media/own-" + hash_sha256_hex(ed_).substr(0, 16) + ".bin";
  ASSERT_TRUE(folder_.has(own_index));
  ASSERT_TRUE(folder_.has("media/thumbs/" + one_id + ".bin"));

  ASSERT_TRUE(vault_unlock(platform_, folder_.path, ann_, kAdminPassword, services_).has_value());
  // When the shared index can't be written, nobody is removed and no private file is lost.
  folder_.put("media/library.tmp/keep", "x");
  const std::string vault_before = file("vault.json");
  EXPECT_TRUE(vault_remove_person(platform_, folder_.path, ed_).error().starts_with("Could not "));
  EXPECT_EQ(file("vault.json"), vault_before);
  for (const std::string& kept : {own_index, "media/" + one_id + ".bin", "media/" + two_id + ".bin",
                                  "media/thumbs/" + one_id + ".bin"}) {
    EXPECT_TRUE(folder_.has(kept)) << kept;
  }
  fs::remove_all(folder_.path / "media" / "library.tmp");

  ASSERT_TRUE(vault_remove_person(platform_, folder_.path, ed_).has_value());
  EXPECT_FALSE(rotation_unfinished());

  // The private files, their thumbnails and the private index are gone.
  for (const std::string& id : {one_id, two_id}) {
    EXPECT_FALSE(folder_.has("media/" + id + ".bin")) << id;
    EXPECT_FALSE(folder_.has("media/thumbs/" + id + ".bin")) << id;
  }
  EXPECT_FALSE(folder_.has(own_index));

  // One is in the shared library under the id of its bytes, its other fields kept; two was
  // there already and is not stored twice.
  const MediaContext context{folder_.path, &session()};
  const std::vector<Json> shared = load_media_index(context, std::nullopt).value();
  ASSERT_EQ(shared.size(), 2u);
  Json ann_record = ann_copy;
  ann_record.erase("private");
  EXPECT_EQ(shared[0], ann_record);
  Json expected = one;
  expected.erase("private");
  expected["id"] = make_media_id(png("one"), std::nullopt);
  EXPECT_EQ(shared[1], expected);
  EXPECT_NE(expected["id"], one_id);
  EXPECT_EQ(read_media_image(context, shared[1]).value(), png("one"));
  EXPECT_EQ(actions().back(), "person.remove");
}

TEST_F(KeyRotation, ADamagedPrivateIndexRemovesNobody) {
  const std::string own_index = "media/own-" + hash_sha256_hex(ed_).substr(0, 16) + ".bin";
  // Ed's own session seals an index whose content is not JSON.
  const SignedInSession ed = sign_in(platform_, folder_.path, ed_, "Ed password").value();
  const std::string owner_key = "own:" + ed_;
  const std::string not_json =
      seal_media_content(platform_, ed, "media-index", owner_key, owner_key, "not json").value();
  for (const std::string& content : {std::string("{}"), std::string("garbage"), not_json}) {
    folder_.put(own_index, content);
    const std::string vault_before = file("vault.json");
    EXPECT_EQ(vault_remove_person(platform_, folder_.path, ed_).error(),
              "The media library is damaged.");
    EXPECT_EQ(file("vault.json"), vault_before);
    EXPECT_EQ(file(own_index), content);
  }
  EXPECT_EQ(vault()["people"].size(), 4u);
}

TEST_F(KeyRotation, BadFilesNeverStopOrJoinTheRotation) {
  // A file whose signature no folder key made, and one signed by the folder whose data
  // opens under no key of its scope.
  const SigningKeyPair stranger = generate_key_pair(platform_).value();
  const std::string acme = file(issuer_file("acme"));
  const auto parsed = parse_protected_file(acme, kAnyFileName).value();
  const std::string forged =
      sign_envelope(parsed.kind, parsed.id, parsed.key, parsed.blob, stranger);
  folder_.put("templates/forged.bin", forged);
  const std::string garbage(80, 'g');
  folder_.put("templates/stale.bin", sign_envelope("template", "stale", "shared", garbage,
                                                   *session().keys.signing_key));
  folder_.put("quarantine/templates/stale.bin", "an earlier one");

  ASSERT_TRUE(vault_remove_person(platform_, folder_.path, ed_).has_value());
  EXPECT_FALSE(rotation_unfinished());
  EXPECT_EQ(file("templates/forged.bin"), forged);  // left alone, never re-signed
  EXPECT_FALSE(folder_.has("templates/stale.bin"));
  EXPECT_EQ(file("quarantine/templates/stale.bin"), "an earlier one");
  EXPECT_TRUE(folder_.has("quarantine/templates/stale.bin.1"));
  const std::vector<std::string> log = actions();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "keys.replace.skipped");
  EXPECT_EQ(log.back(), "person.remove");
}

TEST_F(KeyRotation, AFailedVaultWriteLeavesTheSessionsKeys) {
  const std::string before = file("vault.json");
  const std::string signing = encode_hex(session().keys.signing_key->public_key);
  const std::string admin = encode_hex(session().keys.admin_key->public_key);
  folder_.put("vault.tmp/keep", "x");
  EXPECT_TRUE(vault_remove_person(platform_, folder_.path, bo_).error().starts_with("Could not write "));
  EXPECT_EQ(file("vault.json"), before);
  EXPECT_EQ(encode_hex(session().keys.signing_key->public_key), signing);
  EXPECT_EQ(encode_hex(session().keys.admin_key->public_key), admin);
  EXPECT_FALSE(session().keys.signing_next_key.has_value());
  EXPECT_TRUE(session().keys.next_keys.empty());
}

TEST_F(KeyRotation, AnInterruptedRotationIsFinishedByTheNextAdminSignIn) {
  // A folder with something in it where the shared data file's temporary file must go.
  folder_.put("data/shared.tmp/keep", "x");
  EXPECT_TRUE(vault_remove_person(platform_, folder_.path, vi_).error().starts_with("Could not write "));
  EXPECT_TRUE(rotation_unfinished());
  EXPECT_EQ(vault()["people"].size(), 3u);  // the person is gone all the same

  fs::remove_all(folder_.path / "data" / "shared.tmp");
  (void)lock_session().take();
  ASSERT_TRUE(vault_unlock(platform_, folder_.path, ann_, kAdminPassword, services_).has_value());
  EXPECT_FALSE(rotation_unfinished());
  EXPECT_EQ(visible()["invoices"].size(), 2u);
}

}  // namespace
}  // namespace lw
