// The protection commands the page may already call, reached through the dispatcher.
#include "main/dispatcher.h"
#include "main/task_pool.h"
#include "vault/signed_in_session.h"

#include "data_folder_fixture.h"

namespace lw {
namespace {
namespace fs = std::filesystem;

// The signed-in session is reached through a free function and outlives a single test, so it is
// emptied on both sides of each one. Without that, a session installed by one test would still be
// there when the next asks for the status.
class VaultCommands : public testing::PointedDataFolderTest {
 protected:
  void SetUp() override {
    PointedDataFolderTest::SetUp();
    (void)lock_session().take();
  }
  void TearDown() override {
    (void)lock_session().take();
    PointedDataFolderTest::TearDown();
  }

  CommandResult call(const std::string& name, const std::string& body) {
    TaskPool tasks(1);
    CommandContext ctx{platform, tasks};
    std::optional<CommandResult> answer;
    EXPECT_TRUE(dispatch_command(ctx, CommandCall{name, CommandCall::Body::Json, body, {}},
                                 [&](CommandResult r) { answer = std::move(r); }));
    // The callback fills a local by reference, so the pool is shut down before `answer` is read.
    tasks.shutdown();
    // If no callback came, the test gets the error "no answer" instead of reading an empty
    // optional.
    return answer.value_or(std::unexpected(std::string("no answer")));
  }
};

TEST_F(VaultCommands, StatusReadsTheFolderTheCommandFinds) {
  auto plain = call("vault_status", "{}");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->json.dump(), R"({"protected":false,"signedIn":null})");

  // The document has no keys and no signature, and the status must still list its people, since it
  // is asked for before anyone signs in.
  put(data / "vault.json", R"({"format":"ledgerwick-vault","version":1,"lockMinutes":30,)"
                           R"("people":[{"id":"p-000000000001","name":"Ann"}]})");
  auto locked = call("vault_status", "");
  ASSERT_TRUE(locked) << locked.error();
  EXPECT_EQ(locked->json.dump(),
            R"({"lockMinutes":30,"people":[{"id":"p-000000000001","name":"Ann"}],)"
            R"("plainLeftovers":false,"protected":true,"signedIn":null})");
}

TEST_F(VaultCommands, LockTakesTheSessionOutAndIsHarmlessWhenNobodyIsSignedIn) {
  for (const char* body : {"{}", R"({"reason":"button"})", R"({"reason":null})"}) {
    auto answer = call("vault_lock", body);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->json, nullptr);
  }
  EXPECT_FALSE(fs::exists(data));  // nothing written in a plain folder

  SignedInSession session;
  session.id = "p-000000000001";
  session.role = "viewer";
  lock_session().install(std::move(session));
  ASSERT_TRUE(call("vault_lock", R"({"reason":"idle"})"));
  EXPECT_EQ(lock_session().session(), nullptr);
  // A missing or null reason is accepted above, but one of the wrong type is an argument error.
  EXPECT_TRUE(call("vault_lock", R"({"reason":5})").error().starts_with("invalid args `reason`"));
}

}  // namespace
}  // namespace lw
