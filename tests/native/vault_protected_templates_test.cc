/*
 * Exercises saving, reading, listing and deleting sealed templates in a protected scratch folder,
 * checking both the answers and the files left on disk. The fixture sets up the vault and its
 * people, and each test then goes through thin wrappers that add the folder, the platform and a
 * default day. Who is acting is not passed along: it comes from the session behind lock_session(),
 * which is shared by the whole process, so a test changes user by replacing that session. The
 * activity log serves as a second witness, since successful changes must show up there and refused
 * or failed ones must not.
 */
#include "vault/protected_template_file.h"

#include <gtest/gtest.h>

#include "main/atomic_write.h"
#include "main/template_store.h"
#include "vault/activity_log.h"
#include "vault/base64.h"
#include "vault/crypto.h"
#include "vault/protected_file.h"
#include "vault/protection_setup.h"
#include "vault/sign_in.h"
#include "vault/vault_document.h"
#include "vault/vault_people.h"
#include "vault_test_platform.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using vault_testing::ScratchFolder;
using vault_testing::VaultTestPlatform;

constexpr const char* kAdminPassword = "admin password";
constexpr const char* kDay = "2024-05-01";
constexpr const char* kNoRight = "You don't have the right to change templates.";
constexpr const char* kNotTrusted = "A template was changed outside the app, so it is not trusted.";

// A protected folder with Ann (admin) signed in, Vi a viewer, Ed an editor without the right
// to change templates and Tia an editor with it; the activity log is installed.
class ProtectedTemplates : public ::testing::Test {
 protected:
  // The session outlives a single test, so it is emptied before the vault is made. Protecting the
  // folder leaves Ann signed in, and the add() calls depend on that because they pass no
  // credentials of their own.
  void SetUp() override {
    (void)lock_session().take();
    auto answer = vault_testing::protect_cheaply(
        platform_, folder_, R"({"version":2,"issuers":[{"id":"acme","name":"Acme"}]})", "Ann",
        kAdminPassword);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    ann_ = (*answer)["profile"]["id"];
    vi_ = add("Vi", "viewer", Json::object());
    ed_ = add("Ed", "editor", Json::object());
    tia_ = add("Tia", "editor", Json{{"manageTemplates", true}});
    // Waits requested through services_ return at once, so sign-ins in these tests don't spend
    // real time on them.
    services_.wait = [](std::chrono::seconds) {};
  }
  // Both the session and the record of failed sign-ins are reached through free functions, not
  // fixture members, so they would carry over into the next test if they were left alone.
  void TearDown() override {
    (void)lock_session().take();
    failed_sign_ins().reset();
  }

  // The password is built from the name, so "Vi" gets "Vi password"; later sign-ins spell it out
  // in that form. EXPECT is used because ASSERT can't be used in a function that returns a value;
  // after a failure the id is empty.
  std::string add(const std::string& name, const std::string& role, const Json& rights) {
    auto id = vault_add_person(platform_, folder_.path, name, role, "all", rights,
                               name + " password");
    EXPECT_TRUE(id.has_value()) << id.error();
    return id.value_or("");
  }

  // Drops the current session before unlocking, so a failed sign-in can't leave the previous user
  // active. An ASSERT here ends only this helper; the calling test carries on.
  void sign_in_as(const std::string& id, const std::string& password) {
    (void)lock_session().take();
    auto profile = vault_unlock(platform_, folder_.path, id, password, services_);
    ASSERT_TRUE(profile.has_value()) << profile.error();
  }

  std::expected<void, std::string> save(const std::string& id, const std::string& zip,
                                        const char* day = kDay) {
    return save_template(platform_, folder_.path, id, zip, day);
  }
  std::expected<void, std::string> remove(const std::string& id, const char* day = kDay) {
    return delete_template(platform_, folder_.path, id, day);
  }
  std::expected<std::string, std::string> read(const std::string& id) {
    return read_template(folder_.path, id);
  }

  // Returns the action names in the log's own order, and on the way checks that the log reports
  // itself intact.
  std::vector<std::string> actions() {
    const Json log = vault_log(folder_.path).value();
    EXPECT_EQ(log["ok"], true) << log["problems"].dump();
    std::vector<std::string> found;
    for (const Json& entry : log["entries"]) found.push_back(entry["action"]);
    return found;
  }
  // Returns a copy, so the entry outlives the temporary log it is taken from. The log must hold at
  // least one entry.
  Json last_entry() { return vault_log(folder_.path).value()["entries"].back(); }

  // Builds the name of a day's copy, for example "t" and "2024-05-01" give
  // backups/templates/t-2024-05-01.bin.
  std::string backup(const std::string& id, const std::string& day) {
    return folder_.get(fs::path("backups/templates") / (id + "-" + day + ".bin"));
  }

  VaultTestPlatform platform_;
  // Constructed from platform_, so it has to stay declared after it.
  ActivityLogInstallation log_{platform_};
  ScratchFolder folder_;
  SignInServices services_;
  std::string ann_, vi_, ed_, tia_;
};

TEST_F(ProtectedTemplates, AnAdminSavesASealedTemplateAndEveryoneReadsIt) {
  ASSERT_TRUE(save("tpl-a", "PK one"));
  // Sealed: no zip on disk, and the envelope says what it is.
  EXPECT_FALSE(folder_.has("templates/tpl-a.zip"));
  const Json envelope = Json::parse(folder_.get("templates/tpl-a.bin"));
  EXPECT_EQ(envelope["kind"], "template");
  EXPECT_EQ(envelope["id"], "tpl-a");
  EXPECT_EQ(envelope["key"], "shared");
  // The envelope's kind, id and key name can be read in the clear, but the template's content must
  // not be.
  EXPECT_EQ(folder_.get("templates/tpl-a.bin").find("PK one"), std::string::npos);
  EXPECT_EQ(list_templates(folder_.path).value(), std::vector<std::string>{"tpl-a"});
  EXPECT_EQ(read("tpl-a").value(), "PK one");

  const Json entry = last_entry();
  EXPECT_EQ(entry["action"], "template.save");
  EXPECT_EQ(entry["target"], "tpl-a");
  EXPECT_EQ(entry["detail"], Json::object());
  EXPECT_EQ(entry["user"]["name"], "Ann");
}

TEST_F(ProtectedTemplates, OnlyThoseWithTheRightChangeTemplates) {
  ASSERT_TRUE(save("tpl-a", "PK one"));
  const std::string stored = folder_.get("templates/tpl-a.bin");
  struct Case {
    const char* name;
    std::string* id;
    const char* password;
    bool may_change;
  };
  // The row that may change templates has to come last: its delete leaves a day's copy, and the
  // refused rows check that no "backups" folder exists.
  const Case cases[] = {{"a viewer", &vi_, "Vi password", false},
                        {"an editor without manageTemplates", &ed_, "Ed password", false},
                        {"an editor with manageTemplates", &tia_, "Tia password", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in_as(*c.id, c.password);
    // value_or turns an error into a plain mismatch, where value() would throw and end the test
    // before the remaining rows.
    EXPECT_EQ(list_templates(folder_.path).value_or(std::vector<std::string>{}),
              std::vector<std::string>{"tpl-a"});
    EXPECT_EQ(read("tpl-a").value_or(""), "PK one");
    if (c.may_change) {
      ASSERT_TRUE(save("tpl-b", "PK two"));
      EXPECT_EQ(read("tpl-b").value_or(""), "PK two");
      ASSERT_TRUE(remove("tpl-b"));
      EXPECT_FALSE(folder_.has("templates/tpl-b.bin"));
    } else {
      // Tries both overwriting an existing template and creating a new one, since the right must
      // cover each.
      EXPECT_EQ(save("tpl-a", "PK changed").error(), kNoRight);
      EXPECT_EQ(save("tpl-new", "PK new").error(), kNoRight);
      EXPECT_EQ(remove("tpl-a").error(), kNoRight);
      EXPECT_EQ(folder_.get("templates/tpl-a.bin"), stored);
      EXPECT_FALSE(folder_.has("templates/tpl-new.bin"));
      EXPECT_FALSE(folder_.has("backups"));
    }
  }
  // Refusals leave no entry; the changes are logged under their author.
  sign_in_as(ann_, kAdminPassword);
  const Json entries = vault_log(folder_.path).value()["entries"];
  std::vector<std::string> template_entries;
  for (const Json& entry : entries) {
    // The log also records other kinds of action, so only the template ones are compared.
    const std::string action = entry["action"];
    if (action.starts_with("template.")) {
      template_entries.push_back(action + " " + entry["target"].get<std::string>() + " " +
                                 entry["user"]["name"].get<std::string>());
    }
  }
  EXPECT_EQ(template_entries, (std::vector<std::string>{"template.save tpl-a Ann",
                                                         "template.save tpl-b Tia",
                                                         "template.delete tpl-b Tia"}));
}

TEST_F(ProtectedTemplates, ChecksWithoutTheDiskComeBeforeTheSignInCheck) {
  (void)lock_session().take();
  EXPECT_EQ(read("../x").error(), "Invalid template id.");
  EXPECT_EQ(save("a b", "PK").error(), "Invalid template id.");
  EXPECT_EQ(remove(std::string(81, 'x')).error(), "Invalid template id.");
  EXPECT_EQ(save("t", "not a zip").error(), "That is not a zip file.");
  // One byte over the limit is enough, and the answer names the size and not the zip format.
  EXPECT_EQ(save("t", std::string(kMaxTemplateZipBytes + 1, 'P')).error(),
            "The template is larger than 50 MB.");
  // These arguments are all well formed, so the missing session is the only thing left to refuse.
  for (const auto& answer : {read("t").error(), save("t", "PK").error(), remove("t").error(),
                             list_templates(folder_.path).error()}) {
    EXPECT_EQ(answer, "locked: sign in first.");
  }
  EXPECT_FALSE(folder_.has("templates"));
}

TEST_F(ProtectedTemplates, TheDayKeepsTheFirstStateAndNeverFollowsALink) {
  ASSERT_TRUE(save("t", "PK v1", ""));  // a new template: nothing to back up
  EXPECT_FALSE(folder_.has("backups"));
  const std::string first = folder_.get("templates/t.bin");
  // The first save of the day copies v1 aside; the second finds that copy and must not replace it
  // with v2.
  ASSERT_TRUE(save("t", "PK v2"));
  ASSERT_TRUE(save("t", "PK v3"));
  EXPECT_EQ(backup("t", kDay), first);  // still sealed, and the state before the first save

  // No day, no backup; the day is cut to its digits and "-".
  ASSERT_TRUE(save("t", "PK v4", ""));
  // The "../" and the "x" are dropped, leaving 2024-05-02, so the day can't steer the copy out of
  // the backup folder.
  ASSERT_TRUE(save("t", "PK v5", "../2024-05-02x"));
  EXPECT_TRUE(folder_.has("backups/templates/t-2024-05-02.bin"));
  std::size_t copies = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder_.path / "backups/templates")) {
    ++copies;
  }
  // One copy is v1 from 2024-05-01 and the other is v4 from 2024-05-02; the two saves without a
  // day added none.
  EXPECT_EQ(copies, 2u);

  // A link planted where the day's copy goes is neither replaced nor written through.
  folder_.put("outside.txt", "mine");
  fs::create_symlink(folder_.path / "outside.txt",
                     folder_.path / "backups/templates/t-2024-05-03.bin");
  // The save itself still succeeds, although no copy is kept for that day.
  ASSERT_TRUE(save("t", "PK v6", "2024-05-03"));
  EXPECT_TRUE(fs::is_symlink(folder_.path / "backups/templates/t-2024-05-03.bin"));
  EXPECT_EQ(folder_.get("outside.txt"), "mine");

  // A delete keeps the day's copy too.
  const std::string last = folder_.get("templates/t.bin");
  ASSERT_TRUE(remove("t", "2024-05-04"));
  EXPECT_EQ(backup("t", "2024-05-04"), last);
  EXPECT_FALSE(folder_.has("templates/t.bin"));
}

TEST_F(ProtectedTemplates, DeletingAMissingTemplateSucceedsAndIsLogged) {
  ASSERT_TRUE(remove("never-saved"));
  EXPECT_FALSE(folder_.has("backups"));
  const Json entry = last_entry();
  EXPECT_EQ(entry["action"], "template.delete");
  EXPECT_EQ(entry["target"], "never-saved");
  EXPECT_EQ(entry["detail"], Json::object());

  // Anything but a file under the template's name is refused, never removed.
  fs::create_directories(folder_.path / "templates/dir.bin/inside");
  EXPECT_TRUE(remove("dir").error().starts_with("Could not delete ")) << remove("dir").error();
  EXPECT_TRUE(fs::exists(folder_.path / "templates/dir.bin/inside"));
}

TEST_F(ProtectedTemplates, AFailedWriteKeepsTheOldFileAndLogsNothing) {
  ASSERT_TRUE(save("t", "PK old"));
  const std::size_t entries = actions().size();
  // A folder with content sits at the temporary name beside t.bin, which makes the next save fail
  // before the stored template is replaced.
  fs::create_directories(folder_.path / "templates/t.tmp/keep");
  const auto failed = save("t", "PK new");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("Could not write ")) << failed.error();
  EXPECT_EQ(read("t").value(), "PK old");
  EXPECT_EQ(actions().size(), entries);
}

TEST_F(ProtectedTemplates, OnlyReadableNamesAreListed) {
  ASSERT_TRUE(save("b", "PK b"));
  ASSERT_TRUE(save("A", "PK a"));
  // The stray files reuse valid sealed bytes, so it is their names and not their content that keep
  // them off the list.
  const std::string sealed = folder_.get("templates/b.bin");
  folder_.put("templates/My design.bin", sealed);
  folder_.put("templates/c.BIN", sealed);
  folder_.put("templates/d.zip", "PK d");
  folder_.put("templates/e.bin.tmp", sealed);
  fs::create_directories(folder_.path / "templates/folder.bin");
  fs::create_symlink(folder_.path / "templates/b.bin", folder_.path / "templates/link.bin");
  // "b" was saved first, yet "A" is expected first: the order doesn't follow the order of saving.
  EXPECT_EQ(list_templates(folder_.path).value(), (std::vector<std::string>{"A", "b"}));
  // The link is not read through either.
  EXPECT_TRUE(read("link").error().starts_with("Could not read ")) << read("link").error();
}

TEST_F(ProtectedTemplates, FilesFromElsewhereAreNotTrusted) {
  ASSERT_TRUE(save("first", "PK first"));
  ASSERT_TRUE(save("second", "PK second"));
  // Copied under another id: its id does not match.
  fs::copy_file(folder_.path / "templates/first.bin", folder_.path / "templates/second.bin",
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(read("second").error(), kNotTrusted);
  EXPECT_EQ(read("missing").error().rfind("Could not read ", 0), 0u);
  // Content that can't be parsed gets its own message, distinct from an envelope that parses but
  // fails the trust check.
  folder_.put("templates/broken.bin", "not an envelope");
  EXPECT_EQ(read("broken").error(), "A template is damaged.");

  // A template signed by a stranger, with the stranger's key put in as `public.signing`: the
  // vault no longer carries a valid signature, so neither the key nor the template is trusted.
  const SigningKeyPair stranger = generate_key_pair(platform_).value();
  // Cloned so the key remains usable after the temporary lock is gone. Sealing with the real
  // shared key leaves the signature as the only thing wrong with the planted file.
  const SecretKey shared = lock_session().session()->keys.shared_key.clone();
  const std::string planted = seal_protected_file(platform_, "template", "planted", "shared",
                                                  shared, stranger, byte_span("PK planted"))
                                  .value();
  folder_.put("templates/planted.bin", planted);
  EXPECT_EQ(read("planted").error(), kNotTrusted);
  Json vault = read_vault(folder_.path).value();
  vault["public"]["signing"] = encode_base64(stranger.public_key);
  folder_.put("vault.json", vault.dump(2));
  EXPECT_EQ(read("planted").error(), "vault.json was changed outside the app, so it is not trusted.");
  // Even a genuine template is refused once the vault file itself is no longer trusted.
  EXPECT_FALSE(read("first").has_value());
}

TEST_F(ProtectedTemplates, ASaveDuringAnUnfinishedRotationStillOpensAfterIt) {
  ASSERT_TRUE(save("before", "PK before"));
  // Removing an editor replaces the signing key; a blocked data file leaves it unfinished.
  folder_.put("data/shared.tmp/keep", "x");
  ASSERT_FALSE(vault_remove_person(platform_, folder_.path, ed_).has_value());
  ASSERT_TRUE(read_vault(folder_.path).value()["public"].contains("signingNext"));
  {
    // The block ends the lock's life before save() runs.
    SessionLock lock = lock_session();
    ASSERT_TRUE(lock.session()->keys.signing_next_key.has_value());
  }

  ASSERT_TRUE(save("during", "PK during"));
  // Checks the stored envelope directly, because read() alone would not tell which of the two keys
  // signed it.
  const ProtectedFile file =
      parse_protected_file(folder_.get("templates/during.bin"), kTemplateFileName).value();
  {
    SessionLock lock = lock_session();
    const PublicKey next = lock.session()->keys.signing_next_key->public_key;
    const PublicKey current = lock.session()->keys.signing_key->public_key;
    // A save in the middle of a rotation must be signed with the incoming key, not the one being
    // retired.
    EXPECT_TRUE(verify_envelope(file, std::span(&next, 1)));
    EXPECT_FALSE(verify_envelope(file, std::span(&current, 1)));
  }
  EXPECT_EQ(read("during").value(), "PK during");

  // The next admin sign-in finishes the rotation; both templates still open.
  fs::remove_all(folder_.path / "data/shared.tmp");
  sign_in_as(ann_, kAdminPassword);
  EXPECT_FALSE(read_vault(folder_.path).value()["public"].contains("signingNext"));
  EXPECT_EQ(read("during").value(), "PK during");
  // This template was signed before the rotation began, so it shows that older files survive the
  // change of key as well.
  EXPECT_EQ(read("before").value(), "PK before");
}

}  // namespace
}  // namespace lw
