#include <zip.h>

#include "main/dispatcher.h"
#include "main/task_pool.h"

#include "data_folder_fixture.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// The page reaches export, backup and import through the dispatcher, in the data folder
// the command finds: here the application's own folder.
class TransferCommands : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    platform.exe = root / "ledgerwick";
  }

  CommandResult call(CommandCall command) {
    TaskPool tasks(1);
    CommandContext ctx{platform, tasks};
    std::optional<CommandResult> answer;
    EXPECT_TRUE(dispatch_command(ctx, std::move(command),
                                 [&](CommandResult r) { answer = std::move(r); }));
    tasks.shutdown();  // a task's answer is in once the pool has finished
    if (!answer) return std::unexpected(std::string("no answer"));
    return std::move(*answer);
  }
};

TEST_F(TransferCommands, ExportBackupAndImportAnswerThroughTheirRows) {
  put(root / "invoices.json", "{}");
  auto exported = call({"export_data", CommandCall::Body::Json,
                        R"({"kind":"workspace","pdfs":false,"backups":false,"stamp":"2025-03-14 09:30"})",
                        {}});
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_EQ(exported->json, "Ledgerwick workspace 2025-03-140930.zip");
  EXPECT_TRUE(fs::is_regular_file(root / "Exports" / "Ledgerwick workspace 2025-03-140930.zip"));
  EXPECT_EQ(platform.opened.size(), 1u);

  auto backup = call({"backup_now", CommandCall::Body::Json, R"({"stamp":"7"})", {}});
  ASSERT_TRUE(backup) << backup.error();
  EXPECT_EQ(backup->json, "backups/before-import-7");
  EXPECT_EQ(get(root / "backups/before-import-7/invoices.json"), "{}");

  // A plain export has no vault, so it is not imported here.
  auto imported = call({"import_workspace", CommandCall::Body::Raw,
                        get(root / "Exports" / "Ledgerwick workspace 2025-03-140930.zip"),
                        {{"x-stamp", "8"}}});
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error(), "This is not an encrypted workspace: it has no vault.json.");
  EXPECT_EQ(get(root / "invoices.json"), "{}");
}

}  // namespace
}  // namespace lw
