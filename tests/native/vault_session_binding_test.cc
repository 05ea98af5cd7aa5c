// A session belongs to its folder and the vault it trusts there; commands reached through
// the dispatcher drop it when either changes under them.
#include "vault/session_binding.h"

#include <gtest/gtest.h>

#include "main/dispatcher.h"
#include "main/task_pool.h"
#include "vault/activity_log.h"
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

constexpr const char* kPassword = "admin password";

// The app folder names the data folder in "data-location.txt", as a portable copy does; the
// data folder is protected by a real switch with Ann signed in.
class SessionBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)lock_session().take();
    failed_sign_ins().reset();
    data_ = root_.path / "data";
    point_at(data_);
    fs::create_directories(data_);
    std::ofstream(data_ / "invoices.json") << R"({"version":2,"issuers":[],"clients":[{"id":"c1"}],"invoices":[]})";
    SetupOptions options;
    options.kdf = KdfParams{8, 1, 1};
    auto answer = vault_setup(platform_, data_, "Ann", kPassword, options);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    admin_id_ = (*answer)["profile"]["id"];
  }
  void TearDown() override {
    (void)lock_session().take();
    failed_sign_ins().reset();
  }

  struct AppPlatform : VaultTestPlatform {
    fs::path exe;
    fs::path executable_path() override { return exe; }
  };

  void point_at(const fs::path& folder) {
    platform_.exe = root_.path / "app" / "ledgerwick";
    root_.put("app/data-location.txt", folder.string());
  }

  CommandResult call(const std::string& name, const std::string& body) {
    TaskPool tasks(1);
    CommandContext ctx{platform_, tasks};
    std::optional<CommandResult> answer;
    EXPECT_TRUE(dispatch_command(ctx, CommandCall{name, CommandCall::Body::Json, body, {}},
                                 [&](CommandResult r) { answer = std::move(r); }));
    tasks.shutdown();
    return answer.value_or(std::unexpected(std::string("no answer")));
  }

  std::string error_of(const std::string& name, const std::string& body) {
    auto answer = call(name, body);
    return answer ? std::string("(no error)") : answer.error();
  }

  bool signed_in() { return lock_session().session() != nullptr; }

  // The actions and sign-out reasons in the data folder's log, read by Ann signing in.
  std::vector<std::string> logged() {
    auto session = sign_in(platform_, data_, admin_id_, kPassword);
    EXPECT_TRUE(session.has_value());
    const Json log = read_activity_log(data_, *session).value();
    std::vector<std::string> found;
    for (const Json& entry : log["entries"]) {
      std::string text = entry["action"];
      if (entry["detail"].contains("reason")) text += " " + entry["detail"]["reason"].get<std::string>();
      found.push_back(text);
    }
    return found;
  }

  AppPlatform platform_;
  ActivityLogInstallation log_{platform_};
  ScratchFolder root_;
  fs::path data_;
  std::string admin_id_;
};

TEST_F(SessionBinding, ARepointedFolderLocksAndNoPlainFileIsWritten) {
  ASSERT_TRUE(call("load_data", "{}").has_value());
  const fs::path elsewhere = root_.path / "elsewhere";
  fs::create_directories(elsewhere);
  point_at(elsewhere);

  EXPECT_EQ(error_of("save_data", R"({"json":"{\"version\":2}","day":"2024-05-01"})"),
            "locked: sign in first.");
  EXPECT_FALSE(signed_in());
  EXPECT_FALSE(fs::exists(elsewhere / "invoices.json"));
  EXPECT_FALSE(fs::exists(elsewhere / "backups"));
  // The sign-out is in the log of the folder the session belonged to.
  EXPECT_EQ(logged().back(), "signout folder");

  // Signed in again to the first folder, a repointed load locks as well.
  point_at(data_);
  ASSERT_TRUE(call("vault_unlock", R"({"person":")" + admin_id_ + R"(","password":"admin password"})"));
  point_at(elsewhere);
  EXPECT_EQ(error_of("load_data", "{}"), "locked: sign in first.");
  EXPECT_FALSE(signed_in());

  // The plain template store is closed to a session too.
  point_at(data_);
  ASSERT_TRUE(call("vault_unlock", R"({"person":")" + admin_id_ + R"(","password":"admin password"})"));
  point_at(elsewhere);
  EXPECT_EQ(error_of("list_templates", "{}"), "locked: sign in first.");
  EXPECT_FALSE(signed_in());
  EXPECT_TRUE(call("list_templates", "{}").has_value());  // signed out, the plain folder is open
}

TEST_F(SessionBinding, ADeletedOrForeignVaultLocks) {
  const std::string vault_text = root_.get("data/vault.json");
  fs::remove(data_ / "vault.json");
  EXPECT_EQ(error_of("save_data", R"({"json":"{}","day":""})"), "locked: sign in first.");
  EXPECT_FALSE(signed_in());
  EXPECT_FALSE(fs::exists(data_ / "invoices.json"));

  // Another protected folder's vault in its place: another workspace.
  root_.put("data/vault.json", vault_text);
  ASSERT_TRUE(call("vault_unlock", R"({"person":")" + admin_id_ + R"(","password":"admin password"})"));
  Json foreign = Json::parse(vault_text);
  foreign["workspace"] = "ffffffffffffffffffffffffffffffff";
  root_.put("data/vault.json", foreign.dump());
  EXPECT_EQ(error_of("vault_log", "{}"), "locked: sign in first.");
  EXPECT_FALSE(signed_in());
  const Json status = call("vault_status", "{}")->json;
  EXPECT_EQ(status["signedIn"], nullptr);
}

TEST_F(SessionBinding, AReplacedVaultPutBackIsNeverTrustedAgain) {
  const std::string old_vault = root_.get("data/vault.json");
  ASSERT_TRUE(call("vault_set_lock", R"({"minutes":30})"));
  const std::string new_vault = root_.get("data/vault.json");
  ASSERT_NE(old_vault, new_vault);
  ASSERT_TRUE(call("load_data", "{}").has_value());  // the session follows its own writes

  root_.put("data/vault.json", old_vault);
  EXPECT_EQ(error_of("load_data", "{}"), "locked: sign in first.");
  EXPECT_FALSE(signed_in());
  // Its signature is valid, but this process replaced it: not even a sign-in trusts it.
  EXPECT_EQ(error_of("vault_unlock", R"({"person":")" + admin_id_ + R"(","password":"admin password"})"),
            "vault.json was changed outside the app, so it is not trusted.");

  root_.put("data/vault.json", new_vault);
  failed_sign_ins().reset();
  ASSERT_TRUE(call("vault_unlock", R"({"person":")" + admin_id_ + R"(","password":"admin password"})"));
  EXPECT_TRUE(call("load_data", "{}").has_value());
}

TEST_F(SessionBinding, PasswordsNeverAppearInRefusals) {
  struct Case {
    std::string command, body, secret;
  };
  const Case cases[] = {
      {"vault_unlock", R"({"person":"p-1","password":98765432})", "98765432"},
      {"vault_unlock", R"({"person":"p-1","password":["hunter22"]})", "hunter22"},
      {"vault_unlock", R"({"person":"p-1","password":"hunter22)", "hunter22"},
      {"vault_setup", R"({"name":"Ann","password":{"pw":"hunter22"}})", "hunter22"},
      {"vault_change_password", R"({"current":"hunter22\u0001","password":5})", "hunter22"},
      {"vault_change_password", R"({"current":12345678,"password":"x"})", "12345678"},
      {"vault_add_person", R"({"name":"Bo","role":"viewer","issuers":[],"rights":{},"password":77777777})",
       "77777777"},
      {"vault_reset_password", R"({"id":"p-1","password":true})", "true"},
  };
  for (const Case& c : cases) {
    const std::string error = error_of(c.command, c.body);
    EXPECT_TRUE(error.starts_with("invalid args `")) << error;
    EXPECT_EQ(error.find(c.secret), std::string::npos) << error;
  }
  // A lone surrogate is read as U+FFFD, so it is a password like any other.
  EXPECT_EQ(error_of("vault_unlock", R"({"person":"p-1","password":"\ud800"})"), "Unknown person.");
  EXPECT_EQ(error_of("vault_unlock", R"({"person":"p-1","password":98765432})"),
            "invalid args `password` for command `vault_unlock`: invalid type: integer, expected "
            "a string");
  // Other arguments still show what was wrong with them.
  EXPECT_EQ(error_of("vault_unlock", R"({"person":5,"password":"x"})"),
            "invalid args `person` for command `vault_unlock`: invalid type: integer `5`, expected "
            "a string");
}

}  // namespace
}  // namespace lw
