/*
 * Runs the commands that manage a vault's people, passwords, recovery key and lock time against a
 * real "vault.json" in a scratch folder. The fixture protects the folder and leaves its first
 * admin signed in; the commands then act for whoever holds the one shared session, which unlock()
 * hands to another person. That makes the order of sign-ins part of each test: admin commands and
 * reads of the log come while an admin is signed in. Results are checked in the returned value, in
 * the vault read back from disk, in its signature and in the activity log.
 */
#include "vault/vault_people.h"

#include <gtest/gtest.h>

#include "main/helpers.h"
#include "vault/activity_log.h"
#include "vault/base64.h"
#include "vault/protection_setup.h"
#include "vault/sign_in.h"
#include "vault/vault_document.h"
#include "vault_test_platform.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using vault_testing::ScratchFolder;
using vault_testing::VaultTestPlatform;

constexpr const char* kAdminPassword = "admin password";
constexpr const char* kWorkspace = R"({"version":2,
  "issuers":[{"id":"acme","name":"Acme"},{"id":"globex","name":"Globex"}],
  "clients":[],"invoices":[{"id":"i1","issuerId":"acme","number":"A-1"}]})";

// A folder protected by a real switch (cheap Argon2), Ann signed in as its first admin, and
// the activity log installed, so every entry lands in "log/audit.log".
class VaultPeople : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)lock_session().take();
    // Failed sign-ins are counted outside the fixture, so wrong passwords tried in one test would
    // otherwise carry over into the next.
    failed_sign_ins().reset();
    // The answer is the only source of the recovery key and the admin's id, so both are kept for
    // later sign-ins.
    auto answer = vault_testing::protect_cheaply(platform_, folder_, kWorkspace, "Ann", kAdminPassword);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    recovery_key_ = (*answer)["code"];
    admin_id_ = (*answer)["profile"]["id"];
    // Any wait that signing in asks for returns at once, so tests with wrong passwords do not slow
    // down.
    services_.wait = [](std::chrono::seconds) {};
  }
  void TearDown() override {
    (void)lock_session().take();
    failed_sign_ins().reset();
  }

  // Success makes this person the shared session in place of whoever held it. A test that needs
  // admin rights afterwards must sign the admin in again.
  std::expected<Json, std::string> unlock(const std::string& person, const std::string& password) {
    return vault_unlock(platform_, folder_.path, person, password, services_);
  }

  // The log's entries as "action|target|detail", read by an admin signing in again.
  std::vector<std::string> entries() {
    // The lock is held while the session is in use and released on return. The session is
    // dereferenced without a check, so somebody must be signed in when this is called.
    SessionLock lock = lock_session();
    auto log = read_activity_log(folder_.path, *lock.session());
    EXPECT_TRUE(log.has_value());
    EXPECT_EQ((*log)["ok"], true);
    std::vector<std::string> found;
    for (const Json& entry : (*log)["entries"]) {
      // The detail is compared as dumped JSON text and an empty target leaves two bars together,
      // as in "recovery.new||{}".
      found.push_back(entry["action"].get<std::string>() + "|" + entry["target"].get<std::string>() +
                      "|" + entry["detail"].dump());
    }
    return found;
  }

  // Reads the file anew on each call, so a test sees what a command wrote and not what the session
  // remembers.
  Json vault() { return read_vault(folder_.path).value(); }

  // The result points into the vault passed in. With a temporary, as in person(vault(), id), it is
  // valid only until the end of that statement, so copy it to keep it. An unknown id gives a null
  // value.
  const Json& person(const Json& vault, const std::string& id) {
    for (const Json& entry : vault["people"]) {
      if (entry["id"] == id) return entry;
    }
    static const Json none;
    return none;
  }

  // The admin key the vault's chain ends in; every signature must check with it.
  PublicKey admin_key() {
    return public_key_from_base64(get_text_field(vault()["public"], "admin")).value();
  }

  VaultTestPlatform platform_;
  // Built from platform_, so it must stay declared after it; members are destroyed in reverse
  // order, which ends the log installation first.
  ActivityLogInstallation log_{platform_};
  ScratchFolder folder_;
  SignInServices services_;
  std::string recovery_key_;
  std::string admin_id_;
};

TEST_F(VaultPeople, AddingStoresNameIssuersAndRightsByTheRules) {
  struct Case {
    std::string name, role;
    Json issuers, rights;
    std::string stored_name;
    Json stored_issuers;
  };
  // An admin gets all issuers and rights whatever was asked. The editor's list loses the unknown
  // "nope" and the number 7 but keeps its order, a value that is neither a list nor "all" becomes
  // an empty list, and "all" is open to a viewer too.
  const Case cases[] = {
      {"Bo Admin", "admin", Json::array({"x"}), Json{{"exportData", false}}, "Bo Admin", "all"},
      {"  Ed  ", "editor", Json::array({"globex", "nope", 7, "acme"}), Json{{"editIssued", true}},
       "Ed", Json::array({"globex", "acme"})},
      {"Vi", "viewer", 5, nullptr, "Vi", Json::array()},
      {"Al", "viewer", "all", Json{{"exportData", true}}, "Al", "all"},
  };
  std::vector<std::string> ids;
  for (const Case& c : cases) {
    auto id = vault_add_person(platform_, folder_.path, c.name, c.role, c.issuers, c.rights,
                               "temporary pw");
    ASSERT_TRUE(id.has_value()) << id.error();
    // "p-" and 12 more characters make 14.
    EXPECT_EQ(id->size(), 14u);
    EXPECT_TRUE(id->starts_with("p-"));
    const Json stored = person(vault(), *id);
    EXPECT_EQ(stored["name"], c.stored_name);
    EXPECT_EQ(stored["role"], c.role);
    EXPECT_EQ(stored["issuers"], c.stored_issuers) << c.name;
    // The expected rights come from role_rights itself, so this shows only that its result is
    // stored; the admin check after the loop uses a literal value.
    EXPECT_EQ(stored["rights"], role_rights(c.role, c.rights));
    EXPECT_EQ(stored["mustChange"], true);
    EXPECT_TRUE(stored["grants"].contains("shared"));
    ids.push_back(*id);
  }
  EXPECT_EQ(person(vault(), ids[0])["rights"]["exportData"], true);  // an admin holds all
  EXPECT_TRUE(verify_vault_signature(vault(), admin_key()).has_value());

  // The log keeps what was asked: the untrimmed name, issuers and rights as given.
  const std::vector<std::string> log = entries();
  // One entry for the setup and one for each of the four people, so log[2] belongs to the second
  // case, Ed.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], R"(vault.setup||{})");
  const Json added{{"id", ids[1]},
                   {"issuers", cases[1].issuers},
                   {"rights", cases[1].rights},
                   {"role", "editor"}};
  EXPECT_EQ(log[2], "person.add|  Ed  |" + added.dump());

  // The new person signs in with the temporary password and is asked to change it; the
  // editor opens only the issuers stored for them.
  auto editor = unlock(ids[1], "temporary pw");
  // The log is read before this point because the sign-in replaces the admin's session with the
  // editor's.
  ASSERT_TRUE(editor.has_value()) << editor.error();
  EXPECT_EQ((*editor)["mustChange"], true);
  // Stored as globex, acme but reported as acme, globex: the profile does not follow the stored
  // order.
  EXPECT_EQ((*editor)["issuers"], Json::array({"acme", "globex"}));
  EXPECT_EQ((*editor)["rights"]["editIssued"], true);
}

TEST_F(VaultPeople, RefusalsComeInOrderAndChangeNothing) {
  // Kept as raw text, so even a rewrite with equal content but other bytes would show.
  const std::string before = folder_.get("vault.json");
  struct Case {
    std::string name, role, password, expected;
  };
  // The last row breaks all three rules and gets the password sentence, so the length is checked
  // first. A name of blanks and tabs counts as empty.
  const Case cases[] = {
      {"Bo", "editor", "short", "Use at least 8 characters for the password."},
      {" \t ", "editor", "long enough", "Enter a name."},
      {"Bo", "owner", "long enough", "Unknown role."},
      {"", "owner", "short", "Use at least 8 characters for the password."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vault_add_person(platform_, folder_.path, c.name, c.role, "all", nullptr, c.password)
                  .error(),
              c.expected);
  }
  // "recovery" is a name one can sign in with, but not a person whose password can be reset. The
  // id after it has the right shape and belongs to nobody.
  EXPECT_EQ(vault_reset_password(platform_, folder_.path, "recovery", "long enough", false).error(),
            "Unknown person.");
  EXPECT_EQ(vault_reset_password(platform_, folder_.path, "p-000000000000", "long enough", false)
                .error(),
            "Unknown person.");
  EXPECT_EQ(folder_.get("vault.json"), before);
  EXPECT_EQ(entries().size(), 1u);  // only the switch itself

  // An editor may do none of it; with nobody signed in every command is locked.
  auto id = vault_add_person(platform_, folder_.path, "Ed", "editor", "all", nullptr, "temporary pw");
  ASSERT_TRUE(id.has_value());
  ASSERT_TRUE(unlock(*id, "temporary pw").has_value());
  EXPECT_EQ(vault_set_lock(platform_, folder_.path, 5).error(), "Only an admin can do that.");
  EXPECT_EQ(vault_new_recovery(platform_, folder_.path).error(), "Only an admin can do that.");
  EXPECT_EQ(vault_people(folder_.path).error(), "Only an admin can do that.");
  // Ending the session changes the answer of the same calls from the admin refusal to the locked
  // one, so the session is checked before the role.
  vault_lock(folder_.path, "button");
  EXPECT_EQ(vault_people(folder_.path).error(), "locked: sign in first.");
  EXPECT_EQ(vault_set_lock(platform_, folder_.path, 5).error(), "locked: sign in first.");
  EXPECT_EQ(vault_change_password(platform_, folder_.path, "temporary pw", "a new password").error(),
            "locked: sign in first.");
}

TEST_F(VaultPeople, LockTimeIsCappedAtADayAndLoggedAsAsked) {
  // 5000 minutes are stored as 24 * 60 = 1440, while the log keeps 5000. Zero is stored as it is
  // and not raised to a minimum.
  ASSERT_TRUE(vault_set_lock(platform_, folder_.path, 5000).has_value());
  EXPECT_EQ(vault()["lockMinutes"], 1440);
  ASSERT_TRUE(vault_set_lock(platform_, folder_.path, 0).has_value());
  EXPECT_EQ(vault()["lockMinutes"], 0);
  EXPECT_TRUE(verify_vault_signature(vault(), admin_key()).has_value());
  const std::vector<std::string> log = entries();
  EXPECT_EQ(log[1], R"(settings.lock||{"minutes":5000})");
  EXPECT_EQ(log[2], R"(settings.lock||{"minutes":0})");

  const Json people = vault_people(folder_.path).value();
  EXPECT_EQ(people["status"]["lockMinutes"], 0);
  EXPECT_FALSE(people["status"].contains("signedIn"));
  EXPECT_EQ(people["rights"], Json::array({"deleteInvoices", "editIssued", "manageClients",
                                           "manageIssuers", "manageTemplates", "manageMedia",
                                           "exportData", "sendInvoices"}));
  ASSERT_EQ(people["people"].size(), 1u);
  // Whole objects are compared, so a further field in the listing, such as the stored grants,
  // would fail here.
  EXPECT_EQ(people["people"][0],
            (Json{{"id", admin_id_}, {"issuers", "all"}, {"mustChange", false}, {"name", "Ann"},
                  {"rights", role_rights("admin", nullptr)}, {"role", "admin"}}));
}

TEST_F(VaultPeople, ANewRecoveryKeyReplacesTheOldOne) {
  auto key = vault_new_recovery(platform_, folder_.path);
  ASSERT_TRUE(key.has_value()) << key.error();
  EXPECT_EQ(key->size(), 39u);
  EXPECT_NE(*key, recovery_key_);
  EXPECT_EQ(vault()["recovery"]["mustChange"], false);
  // The key's first nine characters are searched for in the raw file, which would reveal the key
  // written there in clear.
  EXPECT_EQ(folder_.get("vault.json").find(key->substr(0, 9)), std::string::npos);
  // Read before the sign-ins below, since those add entries of their own and this one would no
  // longer be last.
  EXPECT_EQ(entries().back(), "recovery.new||{}");

  EXPECT_EQ(unlock("recovery", recovery_key_).error(), "That recovery key is not right.");
  auto recovery = unlock("recovery", *key);
  ASSERT_TRUE(recovery.has_value()) << recovery.error();
  EXPECT_EQ((*recovery)["admin"], true);
  // Refused although the current key given is the right one.
  EXPECT_EQ(vault_change_password(platform_, folder_.path, *key, "a new password").error(),
            "The recovery key can't be changed here: create a new one instead.");
}

TEST_F(VaultPeople, ChangingOwnPasswordKeepsTheSignatureAndClearsMustChange) {
  auto id = vault_add_person(platform_, folder_.path, "Vi", "viewer", Json::array({"acme"}), nullptr,
                             "temporary pw");
  ASSERT_TRUE(id.has_value());
  const std::string signature = vault()["signature"];
  ASSERT_TRUE(unlock(*id, "temporary pw").has_value());

  EXPECT_EQ(vault_change_password(platform_, folder_.path, "temporary pw", "short").error(),
            "Use at least 8 characters for the password.");
  // Neither refusal may use up or alter the old password: the next call succeeds with it.
  EXPECT_EQ(vault_change_password(platform_, folder_.path, "wrong one", "a new password").error(),
            "The current password is not right.");
  auto profile = vault_change_password(platform_, folder_.path, "temporary pw", "a new password");
  ASSERT_TRUE(profile.has_value()) << profile.error();
  EXPECT_EQ((*profile)["mustChange"], false);
  EXPECT_EQ(person(vault(), *id)["mustChange"], false);
  // A viewer's own change leaves the signature as it was and it still verifies, so the parts
  // rewritten here must lie outside what it covers.
  EXPECT_EQ(vault()["signature"], signature);
  EXPECT_TRUE(verify_vault_signature(vault(), admin_key()).has_value());

  EXPECT_EQ(unlock(*id, "temporary pw").error(), "Wrong password.");
  auto again = unlock(*id, "a new password");
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ((*again)["mustChange"], false);

  // The viewer holds the session by now, so the admin returns to read the log. The entry is
  // searched for because the sign-ins around it are logged too.
  ASSERT_TRUE(unlock(admin_id_, kAdminPassword).has_value());
  const std::vector<std::string> log = entries();
  EXPECT_NE(std::find(log.begin(), log.end(), "password.change||{}"), log.end());
}

TEST_F(VaultPeople, ResettingAnotherPersonKeepsTheirPrivateMediaKey) {
  auto id = vault_add_person(platform_, folder_.path, "Ed", "editor", "all", nullptr, "temporary pw");
  ASSERT_TRUE(id.has_value());
  // sign_in returns a session of its own and leaves the shared one alone, so the admin stays
  // signed in for the reset. Only the hex copy of the key outlives the lambda.
  const std::string own_before = [&] {
    auto session = sign_in(platform_, folder_.path, *id, "temporary pw").value();
    return encode_hex(session.keys.own_key->second.bytes());
  }();

  // With no choice given the password counts as temporary: the log says so and the person must
  // change it. Passing false further down makes it lasting.
  ASSERT_TRUE(vault_reset_password(platform_, folder_.path, *id, "second temporary", std::nullopt)
                  .has_value());
  EXPECT_TRUE(verify_vault_signature(vault(), admin_key()).has_value());
  const Json temporary{{"id", *id}, {"temporary", true}};
  EXPECT_EQ(entries().back(), "person.reset|Ed|" + temporary.dump());
  EXPECT_EQ(sign_in(platform_, folder_.path, *id, "temporary pw").error(), "Wrong password.");
  auto session = sign_in(platform_, folder_.path, *id, "second temporary");
  ASSERT_TRUE(session.has_value()) << session.error();
  EXPECT_TRUE(session->must_change);
  // The password is new but the key is the one from before, so what was encrypted with it can
  // still be opened.
  EXPECT_EQ(encode_hex(session->keys.own_key->second.bytes()), own_before);

  ASSERT_TRUE(vault_reset_password(platform_, folder_.path, *id, "final password", false).has_value());
  const Json lasting{{"id", *id}, {"temporary", false}};
  EXPECT_EQ(entries().back(), "person.reset|Ed|" + lasting.dump());
  EXPECT_EQ(person(vault(), *id)["mustChange"], false);
}

TEST_F(VaultPeople, ResettingOwnPasswordThenChangingItSignsInWithTheNewOne) {
  // The temporary lock lives to the end of the statement, long enough to copy the key out as text.
  const std::string own_before = encode_hex(lock_session().session()->keys.own_key->second.bytes());
  ASSERT_TRUE(vault_reset_password(platform_, folder_.path, admin_id_, "reset password", false)
                  .has_value());
  // The session took the new key pair, so the change wraps the secret the vault knows.
  ASSERT_TRUE(vault_change_password(platform_, folder_.path, "reset password", "changed password")
                  .has_value());
  (void)lock_session().take();
  EXPECT_EQ(unlock(admin_id_, kAdminPassword).error(), "Wrong password.");
  EXPECT_EQ(unlock(admin_id_, "reset password").error(), "Wrong password.");
  auto profile = unlock(admin_id_, "changed password");
  ASSERT_TRUE(profile.has_value()) << profile.error();
  EXPECT_EQ(encode_hex(lock_session().session()->keys.own_key->second.bytes()), own_before);
  // Signed in again, the admin can still read every entry, the data and the people.
  EXPECT_EQ(entries().size(), 6u);  // setup, reset, change, failed, failed, signin
  EXPECT_TRUE(vault_people(folder_.path).has_value());
}

TEST_F(VaultPeople, AFailedVaultWriteLeavesTheVaultAndTheSessionAsTheyWere) {
  auto id = vault_add_person(platform_, folder_.path, "Ed", "editor", "all", nullptr, "temporary pw");
  ASSERT_TRUE(id.has_value());
  const std::string before = folder_.get("vault.json");
  const std::size_t logged = entries().size();
  // A folder with something in it where the temporary file of "vault.json" must go.
  folder_.put("vault.tmp/keep", "x");

  // Resetting one's own password gives the session a new key pair. Its public key is noted to show
  // that a failed write does not let the new pair in.
  const std::string admin_public = encode_hex(lock_session().session()->keys.person_key_pair.public_key);
  EXPECT_TRUE(vault_reset_password(platform_, folder_.path, admin_id_, "reset password", true)
                  .error()
                  .starts_with("Could not write "));
  EXPECT_TRUE(vault_set_lock(platform_, folder_.path, 30).error().starts_with("Could not write "));
  EXPECT_TRUE(vault_add_person(platform_, folder_.path, "Bo", "viewer", "all", nullptr, "long enough")
                  .error()
                  .starts_with("Could not write "));
  EXPECT_TRUE(vault_new_recovery(platform_, folder_.path).error().starts_with("Could not write "));
  {
    // The inner block releases the lock before entries() takes it again.
    SessionLock lock = lock_session();
    ASSERT_NE(lock.session(), nullptr);  // still signed in: nothing changed outside
    EXPECT_EQ(encode_hex(lock.session()->keys.person_key_pair.public_key), admin_public);
    // The reset asked for a temporary password, so true here would mean the session was updated
    // before the write succeeded.
    EXPECT_FALSE(lock.session()->must_change);
  }
  EXPECT_EQ(folder_.get("vault.json"), before);
  EXPECT_EQ(entries().size(), logged);

  ASSERT_TRUE(unlock(*id, "temporary pw").has_value());
  EXPECT_TRUE(vault_change_password(platform_, folder_.path, "temporary pw", "a new password")
                  .error()
                  .starts_with("Could not write "));
  // The editor's flag was set by the temporary password and may clear only once the new one is on
  // disk.
  EXPECT_TRUE(lock_session().session()->must_change);
  EXPECT_EQ(folder_.get("vault.json"), before);

  // With the obstacle gone the same call works with the same old password, so the failed try left
  // nothing half changed.
  fs::remove_all(folder_.path / "vault.tmp");
  ASSERT_TRUE(vault_change_password(platform_, folder_.path, "temporary pw", "a new password")
                  .has_value());
  EXPECT_FALSE(lock_session().session()->must_change);
}

}  // namespace
}  // namespace lw
