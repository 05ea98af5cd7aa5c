/*
 * Checks the command that stores an exported file in "Templates" inside the data folder and then
 * shows it in the file manager. The name comes from a request header, is decoded and cleaned, and
 * is returned as the answer; the contents are the raw body. Most tests call export_file directly
 * with the fake platform, which records the reveal, and the last one goes through the dispatcher.
 * The data folder does not exist at the start, so a successful first export has to create it.
 */
#include "main/export_file.h"

#include "main/dispatcher.h"
#include "main/pdf_commands.h"
#include "main/task_pool.h"

#include "data_folder_fixture.h"

namespace lw {
namespace {
namespace fs = std::filesystem;
using testing::OpenerCall;

// The data folder is named by a pointer beside the application, as a user would set it up.
class ExportFile : public testing::PointedDataFolderTest {
 protected:
  // The default body is the four bytes that begin a zip entry; any bytes would do, since the JSON
  // export below is stored the same way.
  CommandResult run(std::map<std::string, std::string> headers, std::string body = "PK\x03\x04") {
    return export_file(platform, CommandCall{"export_file", CommandCall::Body::Raw, body, headers});
  }
  fs::path exports() const { return data / "Templates"; }
};

TEST_F(ExportFile, WritesUnderTheCleanedNameCreatingTheFolderAndRevealsIt) {
  struct Case {
    std::map<std::string, std::string> headers;
    std::string written;
  };
  // The expected names fit one order: separators become spaces, outer spaces go, then outer
  // points. "../../escape.zip" becomes ".. .. escape.zip" and loses its first two points, which
  // leaves a leading space. "/etc/passwd" becomes " etc passwd" and loses that space.
  const Case cases[] = {
      {{{"x-file-name", "Blue%201.2.zip"}}, "Blue 1.2.zip"},
      {{{"X-File-Name", "Macedonian (mk).json"}}, "Macedonian (mk).json"},
      {{{"x-file-name", "Caf%C3%A9%20%D0%A1%D1%87%D1%91%D1%82.zip"}},
       "Caf\xC3\xA9 \xD0\xA1\xD1\x87\xD1\x91\xD1\x82.zip"},
      {{}, "Template.zip"},
      // A header with bytes outside printable ASCII is refused, so counts as missing.
      {{{"x-file-name", "Caf\xC3\xA9.zip"}}, "Template.zip"},
      // Separators become spaces and end points go, so no name leaves "Templates".
      {{{"x-file-name", "../../escape.zip"}}, " .. escape.zip"},
      {{{"x-file-name", "%2E%2E%2F%2E%2E%2Fup.zip"}}, " .. up.zip"},
      {{{"x-file-name", "%2Fetc%2Fpasswd"}}, "etc passwd"},
      {{{"x-file-name", "..%5Ctemplates%5Cacme.zip"}}, " templates acme.zip"},
  };
  ASSERT_FALSE(fs::exists(data));
  for (const Case& c : cases) {
    // The recorder adds to its list, so it is emptied to let each row expect exactly one call.
    platform.opened.clear();
    auto r = run(c.headers, "bytes of " + c.written);
    ASSERT_TRUE(r) << c.written << ": " << r.error();
    EXPECT_EQ(r->json, c.written);
    EXPECT_EQ(get(exports() / c.written), "bytes of " + c.written);
    EXPECT_EQ(platform.opened,
              (std::vector<OpenerCall>{{"reveal", (exports() / c.written).string()}}));
  }
  // Nothing may appear beside the data folder, which is where a name with working ".." parts would
  // have landed.
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"app", "data"}));
  EXPECT_EQ(names_in(data), std::vector<std::string>{"Templates"});
  EXPECT_EQ(names_in(exports()).size(), 8u);  // the two defaults are one file; no temporaries
}

TEST_F(ExportFile, AnOverLongNameIsCutKeepingItsExtension) {
  auto r = run({{"x-file-name", std::string(400, 'z') + ".zip"}});
  ASSERT_TRUE(r) << r.error();
  const std::string name = r->json.get<std::string>();
  // The cut comes out of the stem: 400 letters shrink to the limit less the 4 bytes of ".zip", so
  // the whole name is exactly at the limit.
  EXPECT_EQ(name, std::string(kMaxFileNameBytes - 4, 'z') + ".zip");
  EXPECT_EQ(get(exports() / name), "PK\x03\x04");
}

TEST_F(ExportFile, NeedsARawBodyButAcceptsAnEmptyOne) {
  auto json = export_file(platform, CommandCall{"export_file", CommandCall::Body::Json, "{}",
                                                {{"x-file-name", "a.zip"}}});
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error(), "Expected file contents.");
  // The body kind is checked before anything is created or opened.
  EXPECT_FALSE(fs::exists(data));
  EXPECT_TRUE(platform.opened.empty());

  // An empty raw body is a valid file of no bytes, not a missing one.
  auto empty = run({{"x-file-name", "empty.zip"}}, "");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(fs::is_regular_file(exports() / "empty.zip"));
  EXPECT_EQ(fs::file_size(exports() / "empty.zip"), 0u);
}

TEST_F(ExportFile, ExportingAgainReplacesTheFileWhole) {
  // Much longer than the second export, so that a write over the old file without cutting it would
  // leave a tail of "o".
  ASSERT_TRUE(run({{"x-file-name", "Blue 1.2.zip"}}, std::string(10000, 'o')));
  auto again = run({{"x-file-name", "Blue 1.2.zip"}}, "new");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(get(exports() / "Blue 1.2.zip"), "new");
  EXPECT_EQ(names_in(exports()), std::vector<std::string>{"Blue 1.2.zip"});
  EXPECT_FALSE(fs::exists(data / "backups"));
}

TEST_F(ExportFile, AUsersOwnTmpFileBesideTheExportIsKept) {
  ASSERT_TRUE(run({{"x-file-name", "Blue 1.2.zip"}}, "old"));
  // The name a simple writer might pick for its temporary file, by swapping the extension; it must
  // be neither overwritten nor removed.
  std::ofstream(exports() / "Blue 1.2.tmp") << "mine";
  auto r = run({{"x-file-name", "Blue 1.2.zip"}}, "new");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(get(exports() / "Blue 1.2.zip"), "new");
  EXPECT_EQ(get(exports() / "Blue 1.2.tmp"), "mine");
  EXPECT_EQ(names_in(exports()), (std::vector<std::string>{"Blue 1.2.tmp", "Blue 1.2.zip"}));
}

TEST_F(ExportFile, FoldersInTheWayAnswerTheirSentences) {
  // A folder already has the export's name, so the file cannot be put in place. The folder stays
  // and nothing is revealed.
  fs::create_directories(exports() / "Blue 1.2.zip");
  auto r = run({{"x-file-name", "Blue 1.2.zip"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not write " + (exports() / "Blue 1.2.zip").string() +
                           ": Is a directory");
  EXPECT_TRUE(fs::is_directory(exports() / "Blue 1.2.zip"));
  EXPECT_TRUE(platform.opened.empty());

  fs::remove_all(exports());
  // Now the parent is the obstacle: "Templates" is itself a file, so the failure is in creating
  // the folder and the sentence changes from "write" to "create".
  put(exports(), "a file where the folder belongs");
  r = run({{"x-file-name", "Blue 1.2.zip"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not create " + exports().string() + ": Not a directory");
  EXPECT_EQ(get(exports()), "a file where the folder belongs");
}

TEST_F(ExportFile, AFailedRevealStillAnswersTheWrittenName) {
  // Only the opener fails. The file is already written by then, so the answer is still its name.
  platform.opener_failure = "No file manager.";
  auto r = run({{"x-file-name", "Blue 1.2.zip"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->json, "Blue 1.2.zip");
  EXPECT_EQ(get(exports() / "Blue 1.2.zip"), "PK\x03\x04");
}

// The page reaches the command through the dispatcher; its row must lead here.
TEST_F(ExportFile, TheDispatcherRunsItInline) {
  TaskPool tasks(1);
  CommandContext ctx{platform, tasks};
  // The outer optional tells "no answer yet" from an answer that is an error.
  std::optional<CommandResult> answer;
  EXPECT_TRUE(dispatch_command(
      ctx,
      CommandCall{"export_file", CommandCall::Body::Raw, "{\n}\n",
                  {{"x-file-name", "Macedonian%20(mk).json"}}},
      [&](CommandResult r) { answer = std::move(r); }));
  ASSERT_TRUE(answer.has_value());  // inline: answered before dispatch returns
  ASSERT_TRUE(*answer) << answer->error();
  EXPECT_EQ((*answer)->json, "Macedonian (mk).json");
  EXPECT_EQ(get(exports() / "Macedonian (mk).json"), "{\n}\n");
  tasks.shutdown();
}

}  // namespace
}  // namespace lw
