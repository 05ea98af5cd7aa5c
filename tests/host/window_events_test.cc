// Closing the main window signs the signed-in person out.
#include "host/window_events.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../native/fake_platform.h"
#include "main/dispatcher.h"
#include "main/task_pool.h"
#include "vault/activity_hook.h"
#include "vault/signed_in_session.h"

namespace lw {
namespace {

struct Entry {
  std::string user, action, target;
  Json detail;
};

// The signed-in session and the activity writer outlive a single test, so SetUp and TearDown clear
// the one and swap the other.
class WindowDestroyed : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)lock_session().take();
    folder_ = std::filesystem::temp_directory_path() /
              ("lw-window-events-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    platform_.exe = folder_ / "ledgerwick";
    // This writer captures the fixture, so it must not stay installed once the fixture is gone.
    previous_ = set_activity_writer([this](const std::filesystem::path&, const Json& user,
                                           std::string_view action, std::string_view target,
                                           const Json& detail, const PublicKey*)
                                           -> std::expected<void, std::string> {
      // The action and target arrive as views and are copied, since the entry is read after the
      // call has ended. A user without an id is recorded as "".
      entries_.push_back({user.value("id", ""), std::string(action), std::string(target), detail});
      return {};
    });
  }
  void TearDown() override {
    // Goes back first, so nothing later can write into entries_ of a finished test.
    set_activity_writer(previous_);
    (void)lock_session().take();
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  testing::FakePlatform platform_;
  TaskPool tasks_{1};
  ActivityWriter previous_;
  std::vector<Entry> entries_;
};

TEST_F(WindowDestroyed, WithNobodySignedInWritesNothing) {
  CommandContext ctx{platform_, tasks_};
  on_main_window_destroyed(ctx);
  EXPECT_TRUE(entries_.empty());
  EXPECT_FALSE(lock_session().session());
}

TEST_F(WindowDestroyed, SignsTheSessionOutOnceWithTheReasonClose) {
  SignedInSession session;
  session.id = "p-0123456789ab";
  session.name = "Ana";
  session.role = "editor";
  lock_session().install(std::move(session));

  CommandContext ctx{platform_, tasks_};
  on_main_window_destroyed(ctx);
  // The first call has already taken the session, so this one finds nobody signed in and must add
  // no second entry.
  on_main_window_destroyed(ctx);

  // Stops the test on a wrong count, because the lines below index the first entry.
  ASSERT_EQ(entries_.size(), 1u);
  EXPECT_EQ(entries_[0].user, "p-0123456789ab");
  EXPECT_EQ(entries_[0].action, "signout");
  EXPECT_EQ(entries_[0].target, "");
  EXPECT_EQ(entries_[0].detail, (Json{{"reason", "close"}}));
  EXPECT_FALSE(lock_session().session());
}

}  // namespace
}  // namespace lw
