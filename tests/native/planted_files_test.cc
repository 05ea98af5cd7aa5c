// What something else planted in the data folder (links, FIFOs, hard links) must not lead the
// file commands outside it, block them, or be written through.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "main/beneath.h"
#include "main/export_file.h"
#include "main/pdf_commands.h"
#include "main/store_commands.h"
#include "main/template_store.h"

#include "data_folder_fixture.h"

namespace lw {
namespace {
namespace fs = std::filesystem;

// Keeps the data folder and a folder named outside side by side under root. A command that follows
// a planted link lands in outside, where comparing two snapshots shows it.
class PlantedFiles : public testing::PointedDataFolderTest {
 protected:
  // The base set-up runs first, because the paths below start from root and data, which this class
  // does not fill in itself.
  void SetUp() override {
    PointedDataFolderTest::SetUp();
    outside = root / "outside";
    fs::create_directories(data);
    fs::create_directories(outside);
  }

  // Every file under `folder` with its content, so a test sees any change outside.
  static std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // The map is keyed by the path relative to the folder, so two snapshots compare with == and a
    // failure names the file that changed, came or went.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      // symlink_status looks at the entry itself. A plain status call would follow a planted link
      // and report its target's content as if it were stored here, and reading a FIFO could block
      // the test.
      if (e.symlink_status().type() == fs::file_type::regular) files[fs::relative(e.path(), folder).string()] = get(e.path());
    }
    return files;
  }

  static CommandCall raw(const std::string& name, std::string body,
                         std::map<std::string, std::string> headers) {
    return CommandCall{name, CommandCall::Body::Raw, std::move(body), std::move(headers)};
  }

  // The zip travels as the raw body, and the id and day go in the headers. The day is fixed, so
  // where a row makes a daily copy it falls under 2024-05-06.
  CommandResult save_template_call(const std::string& id, const std::string& zip) {
    return save_template(platform, raw("save_template", zip, {{"x-template-id", id},
                                                              {"x-day", "2024-05-06"}}));
  }

  fs::path outside;
};

// Each row plants one link, runs one command and compares the outside before and after. A link on
// the way to the file, or in place of a file to be read or deleted, is refused. A link at the very
// name being saved is replaced by a real file, and a linked backups folder does not stop the save.
TEST_F(PlantedFiles, ALinkedFolderOrFileLeavesTheOutsideUntouchedAndAnswersASentence) {
  struct Case {
    const char* what;
    const char* link;                          // under the data folder
    // An empty target makes outside / "" name the outside folder itself, so such a row links a
    // whole folder, while "t.zip" links a single file in it.
    const char* target;                        // under the outside folder
    // The command is held back as a callable because it may run only after the loop has planted
    // the link for its row.
    std::function<CommandResult()> run;
    const char* sentence;                      // how the answer starts; empty: it succeeds
  };
  const Case cases[] = {
      {"delete through a linked templates folder", "templates", "",
       [&] { return delete_template(platform, "t", "2024-05-06"); }, "Could not delete "},
      {"read through a linked templates folder", "templates", "",
       [&] { return read_template(platform, "t"); }, "Could not read "},
      {"list a linked templates folder", "templates", "",
       [&] { return list_templates(platform); }, "Could not read "},
      {"save through a linked templates folder", "templates", "",
       [&] { return save_template_call("new", "PK new"); }, "Could not create "},
      {"delete a linked template", "templates/t.zip", "t.zip",
       [&] { return delete_template(platform, "t", "2024-05-06"); }, "Could not delete "},
      {"read a linked template", "templates/t.zip", "t.zip",
       [&] { return read_template(platform, "t"); }, "Could not read "},
      {"save over a linked template (the link goes, with no copy of its target)",
       "templates/t.zip", "t.zip", [&] { return save_template_call("t", "PK new"); }, ""},
      {"save a PDF through a linked Invoices folder", "Invoices", "",
       [&] { return save_pdf(platform, "A.pdf", "%PDF new", std::nullopt); },
       "Could not create "},
      {"save a PDF through a linked Documents folder", "Documents", "",
       [&] { return save_pdf(platform, "A.pdf", "%PDF new", "Documents"); }, "Could not create "},
      {"save a PDF over a linked PDF", "Invoices/A.pdf", "t.zip",
       [&] { return save_pdf(platform, "A.pdf", "%PDF new", std::nullopt); }, ""},
      {"add a PDF through a linked Invoices folder", "Invoices", "",
       [&] { return add_pdf(platform, raw("add_pdf", "%PDF new", {{"x-file-name", "B.pdf"}})); },
       "Could not create "},
      {"export through a linked Templates folder", "Templates", "",
       [&] { return export_file(platform, raw("export_file", "PK", {{"x-file-name", "e.zip"}})); },
       "Could not create "},
      {"load a linked workspace", "invoices.json", "secret.json",
       [&] { return load_data(platform); }, "Could not read "},
      {"save over a linked workspace (no daily copy of its target)", "invoices.json",
       "secret.json", [&] { return save_data(platform, "{}", "2024-05-06"); }, ""},
      {"save with a linked backups folder", "backups", "",
       [&] { return save_data(platform, "{}", "2024-05-06"); }, ""},
      {"save a template with a linked backups folder", "backups", "",
       [&] { return save_template_call("t", "PK new"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all deletes a link left by the row before without following it. Outside is then
    // rebuilt too, so no row depends on what an earlier one did.
    fs::remove_all(data);
    fs::remove_all(outside);
    fs::create_directories(outside);
    // The words "outside" and "secret" in these two files are the markers that the last loop looks
    // for in the data folder.
    put(outside / "t.zip", "PK outside");
    put(outside / "secret.json", "{\"secret\":1}");
    // A real workspace and template beside the link, so the daily copies have work to do.
    if (std::string(c.link) != "invoices.json") put(data / "invoices.json", "{\"old\":1}");
    // Skipped when the link itself stands at templates or templates/t.zip, since create_symlink
    // fails on a name that is taken. The test is case-sensitive, so the row for "Templates" still
    // gets its real templates/t.zip.
    if (!std::string(c.link).starts_with("templates")) put(data / "templates" / "t.zip", "PK old");
    // The link needs an existing parent: for "templates/t.zip" this is data/templates, for
    // "templates" it is data itself.
    fs::create_directories((data / c.link).parent_path());
    fs::create_symlink(outside / c.target, data / c.link);
    // Taken after the outside files are written and before the command runs, so a difference later
    // can only come from the command.
    const auto before = snapshot(outside);

    const CommandResult result = c.run();
    // Tests the first character: an empty sentence starts with the terminating zero, which counts
    // as false and selects the success branch.
    if (*c.sentence) {
      ASSERT_FALSE(result.has_value());
      EXPECT_TRUE(result.error().starts_with(c.sentence)) << result.error();
      // This is the system's text for ELOOP. It ties the refusal to the link, so a failure for
      // another reason, such as a missing file, does not pass.
      EXPECT_NE(result.error().find("Too many levels of symbolic links"), std::string::npos)
          << result.error();
    } else {
      EXPECT_TRUE(result.has_value()) << result.error();
    }
    EXPECT_EQ(snapshot(outside), before);
    // Nothing outside was copied into the data folder either.
    for (const auto& [name, content] : snapshot(data)) {
      // A daily copy made through the link would hold "PK outside" or the secret workspace. The
      // planted link itself is not read here, because snapshot skips links.
      EXPECT_EQ(content.find("outside"), std::string::npos) << name;
      EXPECT_EQ(content.find("secret"), std::string::npos) << name;
    }
  }
}

// Opening a FIFO for reading normally waits until a writer comes. Reads must therefore refuse it,
// and saves must replace it without waiting on it.
TEST_F(PlantedFiles, AFifoInPlaceOfAFileAnswersAtOnce) {
  struct Case {
    const char* fifo;
    std::function<CommandResult()> run;
    const char* sentence;  // empty: it succeeds
  };
  const Case cases[] = {
      {"invoices.json", [&] { return load_data(platform); }, "Could not read "},
      {"invoices.json", [&] { return save_data(platform, "{}", "2024-05-06"); }, ""},
      {"templates/t.zip", [&] { return read_template(platform, "t"); }, "Could not read "},
      {"templates/t.zip", [&] { return save_template_call("t", "PK new"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    fs::remove_all(data);
    fs::create_directories((data / c.fifo).parent_path());
    ASSERT_EQ(::mkfifo((data / c.fifo).c_str(), 0666), 0);
    // launch::async forces a thread of its own. A deferred task would not start during wait_for,
    // and the test would call it slow without having run it.
    auto answer = std::async(std::launch::async, c.run);
    const bool quick = answer.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    // The destructor of a future from std::async waits for its task, so a reader that is still
    // blocked would hang the test instead of failing it. Opening the write end without blocking
    // works once a reader has the FIFO open, and closing it gives that reader an end of file.
    if (!quick) {
      // Lets a blocked reader go so the test can end.
      const int writer = ::open((data / c.fifo).c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    // Comes after the release above, because a failed ASSERT returns at once and destroys the
    // future.
    ASSERT_TRUE(quick);
    const CommandResult result = answer.get();
    if (*c.sentence) {
      ASSERT_FALSE(result.has_value());
      // The whole sentence is compared, path included: "Could not read ", then the FIFO's path,
      // then the system's text for EINVAL.
      EXPECT_EQ(result.error(), c.sentence + (data / c.fifo).string() + ": Invalid argument");
    } else {
      EXPECT_TRUE(result.has_value()) << result.error();
    }
  }
}

// A hard link is a second name for the same file, so no link check reveals it. Opening the
// temporary name and truncating it would empty the victim, so the save has to put a fresh file
// there instead.
TEST_F(PlantedFiles, AHardLinkAtATemporaryNameKeepsItsOutsideFile) {
  struct Case {
    const char* temporary;
    std::function<CommandResult()> run;
  };
  const Case cases[] = {
      {"invoices.json.tmp", [&] { return save_data(platform, "{\"new\":1}", "2024-05-06"); }},
      {"templates/t.zip.tmp", [&] { return save_template_call("t", "PK new"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temporary);
    put(outside / "victim", "keep");
    fs::create_directories((data / c.temporary).parent_path());
    // Hard links work only within one file system, which holds here because both names lie under
    // root.
    fs::create_hard_link(outside / "victim", data / c.temporary);
    const CommandResult result = c.run();
    EXPECT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(get(outside / "victim"), "keep");
    // The planted name must be gone after a successful save, just as an ordinary temporary file
    // would be.
    EXPECT_FALSE(fs::exists(data / c.temporary));
    fs::remove(outside / "victim");
  }
}

// 251 letters and ".pdf" make 255 bytes, the usual Linux limit for one name. Appending ".tmp"
// would give 259 and fail, and swapping the extension for ".tmp" would hit the user's own file, so
// the temporary file needs a different name.
TEST_F(PlantedFiles, ALongestNameSavesAndTheUsersTmpFileStays) {
  const std::string name = std::string(251, 'n') + ".pdf";
  put(data / "Invoices" / (std::string(251, 'n') + ".tmp"), "mine");
  auto saved = save_pdf(platform, name, "%PDF", std::nullopt);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->json, name);
  EXPECT_EQ(get(data / "Invoices" / name), "%PDF");
  EXPECT_EQ(get(data / "Invoices" / (std::string(251, 'n') + ".tmp")), "mine");
  // The PDF and the user's file are the two entries, so no temporary file was left behind.
  EXPECT_EQ(names_in(data / "Invoices").size(), 2u);
}

TEST_F(PlantedFiles, ReadsStopAtTheirLimit) {
  put(data / "big", std::string(1000, 'x'));
  // The limit is inclusive: 1000 bytes are read whole at a limit of 1000, while 999 answers EFBIG
  // below rather than a shortened text.
  EXPECT_EQ(read_file_beneath(data, data / "big", 1000).value_or(""), std::string(1000, 'x'));
  // Turns a result into a plain number, with 0 for a successful read, so each line below compares
  // one errno value.
  const auto error_of = [&](const fs::path& path, std::size_t limit = kNoReadLimit) {
    auto read = read_file_beneath(data, path, limit);
    return read ? 0 : read.error();
  };
  EXPECT_EQ(error_of(data / "big", 999), EFBIG);
  // The path would normalise to data/big, yet a ".." in it is refused as leaving the folder. The
  // next line gets the same EXDEV for a path that does not lie under data at all.
  EXPECT_EQ(error_of(data / "elsewhere" / ".." / "big"), EXDEV);
  EXPECT_EQ(error_of(root / "app" / "data-location.txt"), EXDEV);
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

TEST_F(PlantedFiles, NothingThereIsStillNothingWhateverStandsOnTheWay) {
  // A file where the data folder should be: no workspace, as when the folder is missing.
  fs::remove_all(data);
  put(data, "a file");
  auto loaded = load_data(platform);
  ASSERT_TRUE(loaded) << loaded.error();
  // An empty text is also the answer for a fresh folder, so a caller sees no difference between
  // the two.
  EXPECT_EQ(loaded->json, "");
  // Looking below a plain file gives ENOTDIR from the system, which has to come back here as
  // not_found and not as an error.
  EXPECT_EQ(kind_beneath(data, data / "templates" / "t.zip").value(), fs::file_type::not_found);
  // A link on the way is not nothing: it is refused.
  fs::remove(data);
  fs::create_directories(data);
  fs::create_directory_symlink(outside, data / "templates");
  auto kind = kind_beneath(data, data / "templates" / "t.zip");
  ASSERT_FALSE(kind);
  // The outside folder is empty in this test, so following the link would have ended in not_found.
  // ELOOP shows that the look stopped at the link.
  EXPECT_EQ(kind.error(), ELOOP);
}

}  // namespace
}  // namespace lw
