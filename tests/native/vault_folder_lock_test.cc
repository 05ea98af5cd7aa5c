/*
 * Tests that a data folder's lock admits one holder at a time, and that appends to the audit log
 * keep one unbroken chain. The lock is tried from a second thread and through the command
 * dispatcher, and two processes append to one log. OtherHolder keeps the lock on a background
 * thread so that the main thread meets a busy folder. SignedVault writes the signed vault.json
 * that append_audit checks, and the tests then read the log back.
 */
#include "vault/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "main/dispatcher.h"
#include "main/task_pool.h"
#include "vault/activity_log.h"
#include "vault/base64.h"
#include "vault/vault_document.h"
#include "vault_test_platform.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vault_testing::ScratchFolder;
using vault_testing::VaultTestPlatform;

// Holds the folder lock on another thread until released.
class OtherHolder {
 public:
  // Returns only after the thread has tried for the lock, so code after the constructor meets a
  // folder that is already taken. The lock is a local of the thread's function and is freed when
  // release_ is set and that function ends.
  explicit OtherHolder(const fs::path& folder) {
    std::promise<void> taken;
    auto ready = taken.get_future();
    thread_ = std::thread([this, folder, taken = std::move(taken)]() mutable {
      auto lock = FolderLock::acquire(folder);
      EXPECT_TRUE(lock.has_value());
      taken.set_value();
      release_.get_future().wait();
    });
    ready.wait();
  }
  ~OtherHolder() { release(); }
  void release() {
    // join() leaves the thread unjoinable, so the destructor can follow an explicit release(). A
    // second set_value() on the same promise would throw.
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> release_;
  std::thread thread_;
};

TEST(FolderLock, ExcludesOtherHoldersAndNestsOnOneThread) {
  ScratchFolder folder;
  {
    auto outer = FolderLock::acquire(folder.path);
    ASSERT_TRUE(outer.has_value()) << outer.error();
    auto inner = FolderLock::acquire_within(folder.path, 0ms);  // the same thread: no wait
    ASSERT_TRUE(inner.has_value());
    // std::launch::async forces a second thread. A deferred call would run inside get() on this
    // thread, where the lock nests, and would succeed.
    auto other = std::async(std::launch::async,
                            [&] { return FolderLock::acquire_within(folder.path, 50ms); });
    auto refused = other.get();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "The data folder is busy in another Ledgerwick window.");
  }
  // Released with the outermost hold: another thread takes it at once.
  auto later = std::async(std::launch::async,
                          [&] { return FolderLock::acquire_within(folder.path, 0ms).has_value(); });
  EXPECT_TRUE(later.get());

  EXPECT_TRUE(FolderLock::acquire(folder.path / "missing")
                  .error()
                  .starts_with("Could not read " + (folder.path / "missing").string() + ": "));
}

TEST(FolderLock, AnInlineCommandGivesUpAfterFiveSecondsATaskWaits) {
  ScratchFolder folder;
  std::vector<bool> inline_flags;
  auto take_lock = [&](CommandContext&, const Args&, const CommandCall&) -> CommandResult {
    inline_flags.push_back(in_inline_command());
    auto lock = FolderLock::acquire(folder.path);
    if (!lock) return std::unexpected(lock.error());
    return Reply::null();
  };
  const std::vector<CommandSpec> table = {
      {"inline_writer", ArgForm::JsonObject, Runs::Inline, {}, take_lock},
      {"task_writer", ArgForm::JsonObject, Runs::Task, {}, take_lock},
  };
  VaultTestPlatform platform;
  TaskPool tasks(1);
  CommandContext ctx{platform, tasks};

  auto holder = std::make_unique<OtherHolder>(folder.path);
  std::optional<CommandResult> inline_answer;
  const auto started = std::chrono::steady_clock::now();
  dispatch_with(table, ctx, CommandCall{"inline_writer", CommandCall::Body::Json, "", {}},
                [&](CommandResult r) { inline_answer = std::move(r); });
  // The inline command has answered by the time dispatch_with returns, so the elapsed time
  // includes its whole wait for the lock.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_TRUE(inline_answer.has_value());
  EXPECT_EQ(inline_answer->error(), "The data folder is busy in another Ledgerwick window.");

  std::promise<CommandResult> task_answer;
  dispatch_with(table, ctx, CommandCall{"task_writer", CommandCall::Body::Json, "", {}},
                [&](CommandResult r) { task_answer.set_value(std::move(r)); });
  auto answer = task_answer.get_future();
  EXPECT_EQ(answer.wait_for(200ms), std::future_status::timeout);  // still waiting
  // Destroying the holder joins its thread, so the lock is free before the wait below starts; the
  // ten seconds are only an upper limit.
  holder.reset();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(answer.get().has_value());
  tasks.shutdown();
  EXPECT_EQ(inline_flags, (std::vector<bool>{true, false}));
  EXPECT_FALSE(in_inline_command());
}

// A protected folder's vault with an audit key, signed by an admin key.
struct SignedVault {
  // Declared first because the two key pairs below are generated from it, and members are
  // initialised in order of declaration.
  VaultTestPlatform platform;
  SigningKeyPair admin = generate_key_pair(platform).value();
  BoxKeyPair audit = generate_box_key_pair(platform).value();

  void write(const fs::path& folder) {
    Json vault{{"format", "ledgerwick-vault"},
               {"version", 1},
               {"workspace", "00112233445566778899aabbccddeeff"},
               {"public", {{"audit", encode_base64(audit.public_key)}}}};
    sign_vault(vault, admin);
    ASSERT_TRUE(write_vault(folder, vault).has_value());
  }
};

TEST(FolderLock, TwoProcessesAppendingToOneLogKeepOneChain) {
  ScratchFolder folder;
  SignedVault vault;
  vault.write(folder.path);
  constexpr int kEach = 500;
  auto append_many = [&](const char* who) {
    VaultTestPlatform platform;
    int failures = 0;
    for (int i = 0; i < kEach; ++i) {
      if (!append_audit(platform, folder.path, Json{{"id", who}, {"name", who}}, "invoice.edit",
                        std::to_string(i), Json::object(), &vault.admin.public_key)) {
        ++failures;
      }
    }
    return failures;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running destructors or the rest of the test run, so the cleanup
  // of this test's locals is left to the parent.
  if (child == 0) ::_exit(append_many("child") == 0 ? 0 : 1);
  EXPECT_EQ(append_many("parent"), 0);
  int status = 0;
  // The child must be finished before the log is read, or its last entries could be missing.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  SessionKeys keys;
  keys.audit_key = std::move(vault.audit);
  const Json checked = check_activity_log(folder.get("log/audit.log"), keys);
  EXPECT_EQ(checked["problems"], Json::array());
  EXPECT_EQ(checked["ok"], true);
  ASSERT_EQ(checked["entries"].size(), 2u * kEach);
  // Two writers with 500 entries each give 1000, and a last number of 1000 fits a count from 1
  // with no number reused.
  EXPECT_EQ(checked["entries"].back()["seq"], 2 * kEach);
}

TEST(FolderLock, TheAuditKeyComesOnlyFromAVaultTheSessionTrusts) {
  ScratchFolder folder;
  SignedVault vault;
  vault.write(folder.path);
  ASSERT_TRUE(append_audit(vault.platform, folder.path, Json::object(), "signin", "",
                           Json::object(), &vault.admin.public_key));

  // Someone puts in a vault naming their own audit key, signed by their own admin key.
  SignedVault planted;
  planted.write(folder.path);
  EXPECT_EQ(append_audit(vault.platform, folder.path, Json::object(), "signout", "",
                         Json::object(), &vault.admin.public_key)
                .error(),
            "vault.json was changed outside the app, so it is not trusted.");
  // The first newline is also the last byte, so the log still holds just the signin line and the
  // refused signout wrote nothing.
  EXPECT_EQ(folder.get("log/audit.log").find('\n'), folder.get("log/audit.log").size() - 1);
}

}  // namespace
}  // namespace lw
