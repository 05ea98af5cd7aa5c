/*
 * Checks the signed-in session and the process-wide slot that holds it, from role rights up to
 * folder access and the status report. Sessions are built in memory by make_session rather than by
 * a password sign-in, so each test sets role, stored rights and keys directly. The folder tests
 * add a second step: read the vault.json just written, bind the session to that folder and
 * document, then install it in the slot, where require_folder_right and vault_status find it. The
 * slot outlives a single test, so the fixture empties it on both sides.
 */
#include "vault/signed_in_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>

#include "main/helpers.h"
#include "vault/session_binding.h"
#include "vault/vault_document.h"
#include "vault/vault_status.h"
#include "vault_test_platform.h"

namespace lw {
namespace {

using vault_testing::ScratchFolder;
using vault_testing::VaultTestPlatform;

Json all_rights(bool value) {
  Json rights = Json::object();
  for (const auto right : kRightNames) rights[std::string(right)] = value;
  return rights;
}

// A session of the given role; admins and editors get the keys their role's grants give.
SignedInSession make_session(Platform& platform, const std::string& role, Json given = {}) {
  // The id ends in 1 for an admin and in 2 for any other role, so an editor and a viewer built
  // here share an id and must be told apart by role. Each value() call throws if key generation
  // fails, which ends the test rather than leaving a half-filled session.
  SignedInSession session;
  session.id = "p-00000000000" + std::string(role == "admin" ? "1" : "2");
  session.name = role + " person";
  session.role = role;
  session.rights = role_rights(role, given);
  session.keys.shared_key = random_key(platform).value();
  if (role != "viewer") session.keys.signing_key = generate_key_pair(platform).value();
  if (role == "admin") {
    session.keys.audit_key = generate_box_key_pair(platform).value();
    session.keys.admin_key = generate_key_pair(platform).value();
  }
  return session;
}

// Every test starts and ends with an empty slot: it is process-wide.
class VaultSession : public ::testing::Test {
 protected:
  // The lock is a temporary that dies at the end of the statement, so the test body starts with
  // the slot empty and the lock free.
  void SetUp() override { (void)lock_session().take(); }
  void TearDown() override { (void)lock_session().take(); }

  VaultTestPlatform platform_;
};

TEST(VaultRoleRights, RolesDefaultsAndStoredRights) {
  struct Case {
    const char* what;
    std::string role;
    Json given;
    Json expected_true;  // the names that must be true; all others false
  };
  // The first row traces the merge: the editor defaults are manageClients, manageMedia and
  // sendInvoices; the stored false removes sendInvoices, the stored true adds editIssued, and
  // "bogus" is not a known right, so three names stay true.
  const Case cases[] = {
      {"editor with its own choices, an unknown member dropped", "editor",
       Json{{"editIssued", true}, {"sendInvoices", false}, {"bogus", true}},
       Json::array({"editIssued", "manageClients", "manageMedia"})},
      {"editor without choices", "editor", nullptr,
       Json::array({"manageClients", "manageMedia", "sendInvoices"})},
      {"a non-boolean member keeps the default", "editor", Json{{"manageClients", "no"}},
       Json::array({"manageClients", "manageMedia", "sendInvoices"})},
      {"admin rights cannot be switched off", "admin", Json{{"exportData", false}},
       Json(std::vector<std::string>(kRightNames.begin(), kRightNames.end()))},
      {"a viewer holds what is stored", "viewer", Json{{"exportData", true}},
       Json::array({"exportData"})},
      {"an unknown role has no defaults", "owner", Json::array({true}), Json::array()},
  };
  for (const Case& c : cases) {
    const Json rights = role_rights(c.role, c.given);
    // The loop below looks up known names and would not notice an extra one. The size check is
    // what catches "bogus" being carried over, and it also shows that rights set to false are
    // still written out.
    ASSERT_EQ(rights.size(), 8u) << c.what;
    for (const auto right : kRightNames) {
      const bool wanted = std::find(c.expected_true.begin(), c.expected_true.end(),
                                    Json(std::string(right))) != c.expected_true.end();
      EXPECT_EQ(rights.at(std::string(right)), wanted) << c.what << ": " << right;
    }
  }
}

TEST_F(VaultSession, AdminNeedsTheRoleAndTheAdminKey) {
  SignedInSession admin = make_session(platform_, "admin");
  EXPECT_TRUE(is_admin(admin));
  EXPECT_TRUE(require_admin(admin).has_value());

  // The admin role without the admin grant: its stored rights are all that count.
  SignedInSession keyless = make_session(platform_, "admin");
  // The role text stays "admin", so what follows shows that the role alone does not make an admin:
  // without the admin key, has_right goes back to the stored rights.
  keyless.keys.admin_key.reset();
  keyless.rights = role_rights("viewer", Json{{"exportData", true}});
  EXPECT_FALSE(is_admin(keyless));
  EXPECT_EQ(require_admin(keyless).error(), "Only an admin can do that.");
  EXPECT_TRUE(has_right(keyless, "exportData"));
  EXPECT_FALSE(has_right(keyless, "deleteInvoices"));

  // An admin holds every right whatever the object says.
  admin.rights = Json::object();
  EXPECT_TRUE(has_right(admin, "deleteInvoices"));

  // A viewer may hold a right as stored but still cannot write.
  SignedInSession viewer = make_session(platform_, "viewer", Json{{"deleteInvoices", true}});
  EXPECT_TRUE(has_right(viewer, "deleteInvoices"));
  EXPECT_FALSE(can_write(viewer));
  // Rights that are null instead of an object must read as "no right", not raise a JSON type
  // error.
  viewer.rights = nullptr;
  EXPECT_FALSE(has_right(viewer, "deleteInvoices"));
}

TEST_F(VaultSession, ProfileListsTheIssuersWhoseKeysOpened) {
  SignedInSession admin = make_session(platform_, "admin");
  admin.all_issuers = true;
  // Inserted out of order and differing in case on purpose. The profile must list them in byte
  // order, where "A" (0x41) comes before "a" (0x61), giving Acme, acme, zeta, and the two
  // spellings stay separate issuers.
  admin.keys.issuer_keys.emplace("zeta", random_key(platform_).value());
  admin.keys.issuer_keys.emplace("Acme", random_key(platform_).value());
  admin.keys.issuer_keys.emplace("acme", random_key(platform_).value());
  const Json profile = session_view(admin);
  // Comparing the whole text rather than single members also proves that nothing else, such as key
  // material, reaches the profile.
  EXPECT_EQ(profile.dump(),
            R"({"admin":true,"allIssuers":true,"canWrite":true,"id":"p-000000000001",)"
            R"("issuers":["Acme","acme","zeta"],"mustChange":false,"name":"admin person",)"
            R"("rights":{"deleteInvoices":true,"editIssued":true,"exportData":true,)"
            R"("manageClients":true,"manageIssuers":true,"manageMedia":true,)"
            R"("manageTemplates":true,"sendInvoices":true},"role":"admin"})");

  SignedInSession viewer = make_session(platform_, "viewer");
  viewer.must_change = true;
  const Json seen = session_view(viewer);
  EXPECT_EQ(seen["admin"], false);
  EXPECT_EQ(seen["canWrite"], false);
  EXPECT_EQ(seen["mustChange"], true);
  EXPECT_EQ(seen["issuers"], Json::array());
  EXPECT_EQ(build_user_brief(viewer), (Json{{"id", viewer.id}, {"name", "viewer person"}}));
}

TEST_F(VaultSession, SlotHoldsOneSessionAndEmptiesWhenTaken) {
  {
    // The inner block ends this lock before lock_session() is called again below.
    SessionLock lock = lock_session();
    EXPECT_EQ(lock.session(), nullptr);
    EXPECT_EQ(lock.require_session().error(), "locked: sign in first.");
    lock.install(make_session(platform_, "editor"));
    // Copied out as text because the next install replaces the session that the pointer refers to.
    const std::string first_key = encode_hex(lock.session()->keys.shared_key.bytes());
    lock.install(make_session(platform_, "admin"));
    ASSERT_NE(lock.session(), nullptr);
    EXPECT_EQ(lock.session()->role, "admin");
    // The role alone could have been overwritten in place; a different shared key shows that the
    // keys were replaced with it.
    EXPECT_NE(encode_hex(lock.session()->keys.shared_key.bytes()), first_key);
  }
  // take() hands the session over to the caller and leaves the slot empty, so a second take() has
  // nothing to give.
  std::optional<SignedInSession> taken = lock_session().take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_TRUE(is_admin(*taken));
  EXPECT_EQ(lock_session().session(), nullptr);
  EXPECT_FALSE(lock_session().take().has_value());

  // Wiping works on the optional itself and leaves it without a value, so the caller cannot go on
  // using the wiped session.
  wipe_session(taken);
  EXPECT_FALSE(taken.has_value());
}

TEST_F(VaultSession, AFailedCommandDoesNotKeepTheLock) {
  // The exception leaves the block while the lock is held, so it is the lock's destructor, run
  // during unwinding, that has to free the slot.
  try {
    SessionLock lock = lock_session();
    lock.install(make_session(platform_, "viewer"));
    throw std::runtime_error("the command failed half-way");
  } catch (const std::runtime_error&) {
  }
  // Asked from a second thread, since that is where a lock left behind would block. The wait is
  // bounded, so a stuck lock shows up as a failed assertion on the future's state.
  auto other = std::async(std::launch::async, [] {
    SessionLock lock = lock_session();
    return lock.session() != nullptr ? lock.session()->role : std::string("empty");
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(other.get(), "viewer");  // the slot as the failed command left it
}

TEST_F(VaultSession, FolderRightsInPlainAndProtectedFolders) {
  ScratchFolder folder;
  // Without a vault.json the folder is plain and needs no session: even the admin need is granted
  // while the slot is empty. Once the file exists, the same export request is refused until
  // someone signs in.
  EXPECT_TRUE(require_folder_right(folder.path, FolderNeed::Admin).has_value());
  EXPECT_TRUE(require_folder_right(folder.path, FolderNeed::ExportData).has_value());

  folder.put("vault.json", R"({"format":"ledgerwick-vault","version":1})");
  EXPECT_EQ(require_folder_right(folder.path, FolderNeed::ExportData).error(),
            "locked: sign in first.");

  struct Case {
    const char* role;
    Json given;
    FolderNeed need;
    std::string expected;  // empty: allowed
  };
  const Case cases[] = {
      {"admin", nullptr, FolderNeed::Admin, ""},
      {"admin", nullptr, FolderNeed::ExportData, ""},
      {"editor", all_rights(true), FolderNeed::Admin, "Only an admin can do that."},
      {"viewer", Json{{"exportData", true}}, FolderNeed::ExportData, ""},
      {"editor", nullptr, FolderNeed::ExportData, "You don't have the right to export data."},
  };
  for (const Case& c : cases) {
    SignedInSession session = make_session(platform_, c.role, c.given);
    // Binding comes before the move into the slot and uses the document as it is on disk. Each
    // round installs over the previous round's session, so the rows do not depend on one another.
    bind_session(session, folder.path, read_vault(folder.path).value());
    lock_session().install(std::move(session));
    const auto allowed = require_folder_right(folder.path, c.need);
    EXPECT_EQ(allowed ? std::string() : allowed.error(), c.expected) << c.role;
  }
}

TEST_F(VaultSession, StatusOfPlainDamagedAndReadableFolders) {
  ScratchFolder folder;
  // From here the folder moves through its states in order: plain, unreadable, too new, readable.
  // An unreadable vault.json still counts as protected, so damage never makes a folder look plain.
  EXPECT_EQ(vault_status(folder.path).dump(), R"({"protected":false,"signedIn":null})");

  folder.put("vault.json", "{not json");
  EXPECT_EQ(vault_status(folder.path).dump(),
            R"({"error":"vault.json is damaged.","protected":true,"signedIn":null})");
  folder.put("vault.json", R"({"format":"ledgerwick-vault","version":2})");
  EXPECT_EQ(vault_status(folder.path)["error"],
            "This data folder was protected by a newer version of Ledgerwick.");

  // One sound entry and two odd ones. The salt and the recovery entry must stay out of the people
  // list; a numeric id is passed on as it is, a missing name becomes null, and an entry that is
  // not an object becomes a pair of nulls. With no lockMinutes stored, the status reports 15.
  folder.put("vault.json", R"({"format":"ledgerwick-vault","version":1,"people":[)"
                           R"({"id":"p-000000000001","name":"Ann","salt":"x"},{"id":7},"odd"],)"
                           R"("recovery":{"id":"recovery","name":"Recovery key"}})");
  Json status = vault_status(folder.path);
  EXPECT_EQ(status.dump(),
            R"({"lockMinutes":15,"people":[{"id":"p-000000000001","name":"Ann"},)"
            R"({"id":7,"name":null},{"id":null,"name":null}],"plainLeftovers":false,)"
            R"("protected":true,"signedIn":null})");

  // A stored 0 must survive as 0 and not fall back to the 15 used when the member is absent. The
  // invoices.json lying beside vault.json is what turns plainLeftovers on.
  folder.put("vault.json", R"({"format":"ledgerwick-vault","version":1,"lockMinutes":0})");
  folder.put("invoices.json", "{}");
  SignedInSession editor = make_session(platform_, "editor");
  bind_session(editor, folder.path, read_vault(folder.path).value());
  lock_session().install(std::move(editor));
  status = vault_status(folder.path);
  EXPECT_EQ(status["lockMinutes"], 0);
  EXPECT_EQ(status["people"], Json::array());
  EXPECT_EQ(status["plainLeftovers"], true);
  EXPECT_EQ(status["signedIn"]["role"], "editor");
  EXPECT_EQ(status["signedIn"]["canWrite"], true);
}

}  // namespace
}  // namespace lw
