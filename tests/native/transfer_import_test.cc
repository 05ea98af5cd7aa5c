/*
 * Imports zipped workspaces into scratch folders and checks that the files already there survive a
 * refused zip, a failed write or a stop in the middle. The fixture hands the zip to
 * import_workspace as bytes in the call or as a file descriptor; the import then copies the
 * present workspace files into a folder under backups and writes the new ones under the cover of a
 * journal. recover_interrupted_import works from that journal, and the next import runs the same
 * recovery first. Tests compare snapshot() before and after, and use the step hook, shared by the
 * whole program, to break in between steps.
 */
#include <sys/mman.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "main/beneath.h"
#include "transfer/export_data.h"
#include "transfer/workspace_backup.h"
#include "transfer/workspace_import.h"
#include "transfer/import_zip.h"
#include "vault/activity_log.h"
#include "transfer_test_support.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using transfer_testing::make_zip;
using transfer_testing::protect;
using vault_testing::ScratchFolder;
using vault_testing::VaultTestPlatform;
using Entries = std::vector<std::pair<std::string, std::string>>;

// The second person has no name, which must come out as null in the result's list of people rather
// than being dropped.
constexpr const char* kVault = R"({"format":"ledgerwick-vault","version":1,"people":[{"name":"Ann"},{"id":"p-2"}]})";
constexpr const char* kImageId = "0123456789abcdef0123456789abcdef";

// Every workspace file of a folder with its bytes.
std::map<std::string, std::string> snapshot(const ScratchFolder& folder) {
  // Covers just the files that list_workspace_files names. Backups, invoice PDFs, the journal and
  // the staging folder lie outside it, so tests that care about those check them on their own.
  std::map<std::string, std::string> files;
  for (const std::string& file : list_workspace_files(folder.path)) files[file] = folder.get(file);
  return files;
}

class Import : public ::testing::Test {
 protected:
  void TearDown() override {
    // Hooks capture a test's locals by reference and sit in shared state; one left set after a
    // failed assertion would touch dead variables in the next test.
    import_testing::set_step_hook({});
    (void)lock_session().take();
  }

  // A plain folder with a workspace, a template, an image and a day's backup.
  void fill_plain() {
    folder_.put("invoices.json", transfer_testing::kTwoIssuers);
    folder_.put("templates/mine.zip", "PK mine");
    folder_.put("media/library.json", R"({"images":[]})");
    folder_.put(std::string("media/") + kImageId + ".png", "png");
    folder_.put("backups/invoices-2025-01-01.json", "old day");
    folder_.put("Invoices/A-1.pdf", "%PDF old");
  }

  std::expected<ImportResult, std::string> run(std::string zip, std::string stamp = "2025-03-14-0930") {
    CommandCall call{"import_workspace", CommandCall::Body::Raw, std::move(zip), {{"x-stamp", stamp}}};
    return import_workspace(platform_, folder_.path, call);
  }

  // The same, with the zip in a file as the host hands on a large body.
  std::expected<ImportResult, std::string> run_from_file(const std::string& zip,
                                                         std::string stamp = "2025-03-14-0930") {
    // A file in memory without a path, closed on exec. The shared pointer keeps the descriptor
    // open as long as the call holds it, and the call's body string stays empty.
    auto file = std::make_shared<OwnedFd>(::memfd_create("body", MFD_CLOEXEC));
    EXPECT_EQ(write_all_to(file->get(), zip), 0);
    CommandCall call{"import_workspace", CommandCall::Body::Raw, "", {{"x-stamp", stamp}}, file};
    return import_workspace(platform_, folder_.path, call);
  }

  VaultTestPlatform platform_;
  ScratchFolder folder_;
};

TEST(ImportPaths, EntryNamesResolveInsideTheirFolderOrNotAtAll) {
  // A null pointer stands for a refused name. A backslash counts as a separator, and ".." may
  // cancel a part before it ("data/x/../a.bin") but not climb above the start. "a/.." is refused
  // too, since nothing is left to name a file.
  const std::pair<const char*, const char*> cases[] = {
      {"vault.json", "vault.json"},       {"data/./a.bin", "data/a.bin"},
      {"data/x/../a.bin", "data/a.bin"},  {"data\\a.bin", "data/a.bin"},
      {"a//b", "a/b"},                    {"../x", nullptr},
      {"/etc/passwd", nullptr},           {"\\x", nullptr},
      {"a/../../x", nullptr},             {"a\\..\\..\\x", nullptr},
      {"C:/x", nullptr},                  {"a/..", nullptr},
  };
  for (const auto& [name, resolved] : cases) {
    const auto parts = safe_entry_path(name);
    if (resolved == nullptr) {
      EXPECT_FALSE(parts.has_value()) << name;
      continue;
    }
    ASSERT_TRUE(parts.has_value()) << name;
    std::string joined;
    for (const auto& part : *parts) joined += (joined.empty() ? "" : "/") + part;
    EXPECT_EQ(joined, resolved) << name;
  }
  EXPECT_EQ(first_path_component("/a/b"), "/");
  EXPECT_EQ(first_path_component("./a"), ".");
  EXPECT_EQ(first_path_component("../a"), "..");
  EXPECT_EQ(first_path_component("backups/x/y"), "backups");
  EXPECT_EQ(first_path_component(""), "");
}

TEST_F(Import, RefusedZipsChangeNothing) {
  fill_plain();
  const auto before = snapshot(folder_);
  std::string damaged = make_zip({{"vault.json", kVault}, {"data/a.bin", "0123456789"}});
  damaged[damaged.find("0123456789")] = 'X';  // the stored bytes no longer match their CRC-32
  const std::string vault_version_2 = R"({"format":"ledgerwick-vault","version":2})";
  struct Case {
    std::string zip;
    std::string error;
  };
  // The vault's version must be the whole number 1: 0, the string "1" and 1.5 get the same answer
  // as 2. Two names clash when they resolve to one path, so "data/../vault.json" meets
  // "vault.json", or when they differ in case and slashes alone, so "DATA\A.BIN" meets
  // "data/a.bin"; on a file system that ignores case the second would overwrite the first.
  const Case cases[] = {
      {make_zip({{"vault.json", vault_version_2}}),
       "This workspace was exported by a newer version of Ledgerwick."},
      {make_zip({{"vault.json", R"({"format":"ledgerwick-vault","version":0})"}}),
       "This workspace was exported by a newer version of Ledgerwick."},
      {make_zip({{"vault.json", R"({"format":"ledgerwick-vault","version":"1"})"}}),
       "This workspace was exported by a newer version of Ledgerwick."},
      {make_zip({{"vault.json", R"({"format":"ledgerwick-vault","version":1.5})"}}),
       "This workspace was exported by a newer version of Ledgerwick."},
      {make_zip({{"vault.json", R"({"format":"other","version":1})"}}),
       "This is not an encrypted workspace: its vault.json is not from Ledgerwick."},
      {make_zip({{"export/vault.json", kVault}}),
       "This is not an encrypted workspace: it has no vault.json."},
      {make_zip({{"vault.json", "not json"}}),
       "This is not an encrypted workspace: it has no vault.json."},
      {make_zip({{"vault.json", kVault}, {"data/../vault.json", "{}"}}),
       "The zip has the same file twice, so it is not imported."},
      {make_zip({{"vault.json", kVault}, {"data/a.bin", "1"}, {"DATA\\A.BIN", "2"}}),
       "The zip has the same file twice, so it is not imported."},
      {make_zip({{"vault.json", kVault}, {"../x", "1"}}),
       "The zip has a file outside its folder, so it is not imported."},
      {make_zip({{"vault.json", kVault}, {"/tmp/x", "1"}}),
       "The zip has a file outside its folder, so it is not imported."},
      {damaged, "The zip is damaged: CRC error"},
      {"PK but not a zip", "This file is not a zip."},
  };
  for (const Case& c : cases) {
    auto result = run(c.zip);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(snapshot(folder_), before) << c.error;
    EXPECT_FALSE(fs::exists(folder_.path / "backups/before-import-2025-03-14-0930")) << c.error;
    EXPECT_FALSE(fs::exists(folder_.path / kImportStagingName)) << c.error;
    EXPECT_FALSE(fs::exists(folder_.path / "data")) << c.error;
  }
  CommandCall json{"import_workspace", CommandCall::Body::Json, "{}", {}};
  auto no_body = import_workspace(platform_, folder_.path, json);
  ASSERT_FALSE(no_body.has_value());
  EXPECT_EQ(no_body.error(), "Expected file contents.");
}

// The zip with the declared (inflated) size of the entry `name` replaced, in its local header
// and in the central directory; the stored bytes and their compressed size stay true.
std::string with_declared_size(std::string zip, const std::string& name, std::uint32_t size) {
  std::size_t patched = 0;
  // The name follows the header directly in both places, so the header starts 30 bytes before it
  // in the local one and 46 in the central one, with the inflated size at offset 22 and 24. The
  // entry can't be the first in the zip: its name would stand at 30, 30 - 46 wraps round, and
  // compare() throws for a start past the end. The name may not occur in the contents either.
  for (std::size_t at = zip.find(name); at != std::string::npos; at = zip.find(name, at + 1)) {
    const bool central = zip.compare(at - 46, 4, "PK\x01\x02") == 0;
    const std::size_t size_at = central ? at - 46 + 24 : at - 30 + 22;
    for (int i = 0; i < 4; ++i) zip[size_at + i] = static_cast<char>(size >> (8 * i));
    ++patched;
  }
  EXPECT_EQ(patched, 2u);
  return zip;
}

TEST_F(Import, DeclaredSizesAreCheckedAgainstTheCapsAndTheInflatedBytes) {
  fill_plain();
  const auto before = snapshot(folder_);
  const std::string zip = make_zip({{"vault.json", kVault}, {"data/a.bin", "0123456789"}});
  struct Case {
    std::uint32_t declared;
    std::string error;
  };
  // The entry really has ten bytes, so a declared 4 or 20 shows up when it is inflated. 536870913
  // is one byte more than 512 MiB and is refused on the declared size alone.
  const Case cases[] = {
      {4, "The zip is damaged: Zip archive inconsistent"},   // inflates to more
      {20, "The zip is damaged: Zip archive inconsistent"},  // inflates to less
      {536870913, "The zip is too large to import."},
  };
  for (const Case& c : cases) {
    auto result = run(with_declared_size(zip, "data/a.bin", c.declared));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error) << c.declared;
    EXPECT_EQ(snapshot(folder_), before);
  }
}

TEST_F(Import, APlainFolderIsBackedUpEmptiedAndGetsTheProtectedFiles) {
  fill_plain();
  const auto before = snapshot(folder_);
  const Entries entries = {
      {"ledgerwick-export.json", "{}"},
      {"vault.json", kVault},
      {"invoices.json", "plain leftover"},
      {"data/shared.bin", "sealed shared"},
      {"log/audit.log", "line\n"},
      {"log/2025/audit.log", "deeper"},
      {"templates/blue.bin", "sealed template"},
      {"templates/bad id.bin", "bad id"},
      {"templates/red.zip", "plain template"},
      {"media/library.bin", "sealed index"},
      {"media/thumbs/x.bin", "thumb"},
      {"backups/invoices-2025-01-01.json", "imported day"},
      {"backups/invoices-2025-01-02.json", "another day"},
      {"Invoices/2025/B-1.pdf", "%PDF new"},
      {"Invoices/A-1.pdf", "%PDF imported"},
      {"Invoices/notes.txt", "text"},
      {"other/x.bin", "other"},
  };
  // Letters, spaces and the colon go and the rest is cut to twenty characters, which gives
  // 2025-03-140930123456 as the end of the backup's name.
  auto result = run(make_zip(entries), "2025-03-14 09:30 and 1234567890");
  ASSERT_TRUE(result.has_value()) << result.error();
  // Seven files are written: the five listed below, the backup of 2025-01-02 and the PDF B-1. The
  // other backup and A-1.pdf are in the folder already and are neither replaced nor counted.
  EXPECT_EQ(result->to_json(),
            (Json{{"backup", "backups/before-import-2025-03-140930123456"},
                  {"files", 7},
                  {"people", Json::array({"Ann", nullptr})}}));
  // The folder's plain files are gone, not mixed with the sealed ones, and the zip's own plain
  // leftovers, invoices.json and red.zip, are passed over.
  EXPECT_EQ(list_workspace_files(folder_.path),
            (std::vector<std::string>{"vault.json", "data/shared.bin", "log/audit.log",
                                      "templates/blue.bin", "media/library.bin"}));
  for (const auto& [file, bytes] : before) {
    EXPECT_EQ(folder_.get("backups/before-import-2025-03-140930123456/" + file), bytes) << file;
  }
  EXPECT_FALSE(fs::exists(folder_.path / "invoices.json"));
  EXPECT_EQ(folder_.get("backups/invoices-2025-01-01.json"), "old day");
  EXPECT_EQ(folder_.get("backups/invoices-2025-01-02.json"), "another day");
  EXPECT_EQ(folder_.get("Invoices/A-1.pdf"), "%PDF old");
  EXPECT_EQ(folder_.get("Invoices/2025/B-1.pdf"), "%PDF new");
  for (const char* absent : {"log/2025", "templates/bad id.bin", "media/thumbs", "other",
                             "Invoices/notes.txt", "ledgerwick-export.json", kImportJournalName,
                             kImportStagingName}) {
    EXPECT_FALSE(fs::exists(folder_.path / absent)) << absent;
  }
}

TEST_F(Import, AZipInAFileImportsAsTheSameZipInMemory) {
  const Entries entries = {
      {"vault.json", kVault},
      {"data/shared.bin", std::string(3u << 20, 's')},  // several chunks
      {"Invoices/A-1.pdf", "%PDF imported"},
      {"Invoices/2025/B-1.pdf", "%PDF new"},
      {"backups/2025-01-01/x.bin", "kept"},
  };
  fill_plain();
  const auto before = snapshot(folder_);
  std::string damaged = make_zip(entries);
  // The record that ends a zip takes 22 bytes, so cutting off 30 removes it whole and the file no
  // longer counts as a zip.
  damaged.resize(damaged.size() - 30);
  EXPECT_EQ(run_from_file(damaged).error(), "This file is not a zip.");
  EXPECT_EQ(run_from_file("").error(), "This file is not a zip.");
  EXPECT_EQ(snapshot(folder_), before);
  EXPECT_FALSE(fs::exists(folder_.path / kImportStagingName));

  std::map<std::string, std::string> outcome[2];
  for (int way = 0; way < 2; ++way) {
    // The first way's import changed the folder, so both start from a newly filled one; otherwise
    // the existing files would differ and so would the count.
    fs::remove_all(folder_.path);
    fs::create_directories(folder_.path);
    fill_plain();
    auto result = way == 0 ? run(make_zip(entries)) : run_from_file(make_zip(entries));
    ASSERT_TRUE(result.has_value()) << way << ": " << result.error();
    EXPECT_EQ(result->files, 4u);  // the PDF already there is not written
    for (const auto& file : fs::recursive_directory_iterator(folder_.path)) {
      // Compares more than snapshot() would: the backup, the PDFs and whatever else lies in the
      // folder, with the exception of the logs.
      if (file.is_regular_file() && !file.path().string().ends_with(".log")) {
        outcome[way][fs::relative(file.path(), folder_.path).string()] =
            folder_.get(fs::relative(file.path(), folder_.path).string());
      }
    }
  }
  EXPECT_EQ(outcome[0], outcome[1]);
  EXPECT_EQ(outcome[1]["Invoices/A-1.pdf"], "%PDF old");  // an existing PDF stays
  EXPECT_EQ(outcome[1]["Invoices/2025/B-1.pdf"], "%PDF new");
  EXPECT_EQ(outcome[1]["backups/2025-01-01/x.bin"], "kept");
}

TEST_F(Import, AProtectedExportMovesIntoAPlainFolderAndTheLogSaysWhoImportedIt) {
  ScratchFolder source;
  protect(platform_, source);
  auto name = export_data(platform_, source.path, "workspace", false, false, "1");
  ASSERT_TRUE(name.has_value()) << name.error();
  // Signs Ann out so that the import finds nobody signed in, but keeps her session: its keys are
  // needed to check the log further down.
  std::optional<SignedInSession> ann = lock_session().take();
  ASSERT_TRUE(ann.has_value());

  fill_plain();
  auto result = run(source.get("Exports/" + *name));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->people, Json::array({"Ann"}));
  EXPECT_EQ(folder_.get("vault.json"), source.get("vault.json"));
  EXPECT_FALSE(fs::exists(folder_.path / "invoices.json"));
  EXPECT_EQ(folder_.get(result->backup + "/invoices.json"), transfer_testing::kTwoIssuers);

  // The imported vault is the source's, so Ann's keys from there check the log here, the entry
  // added by the import included.
  const Json log = check_activity_log(folder_.get("log/audit.log"), ann->keys);
  const Json last = log["entries"].back();
  EXPECT_EQ(last["action"], "import.workspace");
  EXPECT_EQ(last["user"], (Json{{"id", ""}, {"name", "Someone in a folder without passwords"}}));
  EXPECT_EQ(last["detail"], (Json{{"backup", result->backup}, {"files", result->files}}));
  EXPECT_TRUE(log["ok"].get<bool>()) << log.dump();
  // Taking the session made this test its owner, and TearDown can no longer reach its keys.
  wipe_session(ann);
}

TEST_F(Import, TheSignedInAdminIsSignedOutAfterwards) {
  protect(platform_, folder_);
  auto name = export_data(platform_, folder_.path, "workspace", false, false, "1");
  ASSERT_TRUE(name.has_value()) << name.error();
  auto result = run(folder_.get("Exports/" + *name));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(lock_session().session(), nullptr);
}

TEST_F(Import, AFailedWriteLeavesTheWorkspaceAsTheBackupHasIt) {
  fill_plain();
  folder_.put("data/old.bin", "old sealed");
  fs::create_directories(folder_.path / "data/e.bin");  // a folder where the fifth file goes
  const auto before = snapshot(folder_);
  // data/old.bin isn't in the zip, so it has to come back after the failure, and a.bin and b.bin
  // must be gone; the planted backup is the exception, since backups aren't part of what is
  // undone.
  auto result = run(make_zip({{"vault.json", kVault}, {"data/a.bin", "a"}, {"data/b.bin", "b"},
                              {"backups/planted/x.json", "planted"},
                              {"data/e.bin", "e"}, {"data/f.bin", "f"}}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "The import failed and your data was put back: could not write data/e.bin: Is a directory");
  EXPECT_EQ(snapshot(folder_), before);
  EXPECT_EQ(folder_.get("backups/planted/x.json"), "planted");  // written before, kept
  EXPECT_FALSE(fs::exists(folder_.path / kImportJournalName));
  EXPECT_FALSE(fs::exists(folder_.path / kImportStagingName));
}

TEST_F(Import, WhenPuttingBackFailsTheAnswerSaysWhereTheDataIsAndTheJournalStays) {
  fill_plain();
  fs::create_directories(folder_.path / "data/e.bin");
  const auto before = snapshot(folder_);
  // Something puts a folder where "invoices.json" must come back, while the import runs.
  import_testing::set_step_hook([&, steps = 0]() mutable {
    if (++steps == 3) fs::create_directories(folder_.path / "invoices.json/inside");
  });
  auto result = run(make_zip({{"vault.json", kVault}, {"data/e.bin", "e"}}));
  import_testing::set_step_hook({});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "The import failed and your data could not all be put back; it is in "
            "backups/before-import-2025-03-14-0930: could not write data/e.bin: Is a directory");
  // With the journal gone, recovery wouldn't know what to put back, so it stays until a run
  // succeeds.
  EXPECT_TRUE(fs::exists(folder_.path / kImportJournalName));
  EXPECT_EQ(folder_.get("backups/before-import-2025-03-14-0930/invoices.json"),
            before.at("invoices.json"));

  auto blocked = recover_interrupted_import(folder_.path);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(),
            "The import failed and your data could not all be put back; it is in "
            "backups/before-import-2025-03-14-0930: could not put back invoices.json: Is a directory");
  fs::remove_all(folder_.path / "invoices.json");

  // A copy gone from the backup: nothing is removed, the journal waits for it.
  const fs::path copy = folder_.path / "backups/before-import-2025-03-14-0930/invoices.json";
  fs::rename(copy, folder_.path / "moved.json");
  // Taken with the copy missing: recovery must look for its copies before it deletes imported
  // files, or a half-restored workspace would lose these as well.
  const auto half = snapshot(folder_);
  auto missing = recover_interrupted_import(folder_.path);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "The import failed and your data could not all be put back; it is in "
            "backups/before-import-2025-03-14-0930: could not put back invoices.json: No such "
            "file or directory");
  EXPECT_EQ(snapshot(folder_), half);
  fs::rename(folder_.path / "moved.json", copy);

  ASSERT_TRUE(recover_interrupted_import(folder_.path).has_value());
  EXPECT_EQ(snapshot(folder_), before);
  EXPECT_FALSE(fs::exists(folder_.path / kImportJournalName));
}

TEST_F(Import, RollBackPutsBackOnlyWhatTheBackupRecorded) {
  fill_plain();
  fs::create_directories(folder_.path / "data/z.bin");
  const auto before = snapshot(folder_);
  // The zip plants a template into the very backup it is about to be rolled back from.
  auto result = run(make_zip({{"vault.json", kVault},
                              {"backups/before-import-2025-03-14-0930/templates/evil.zip", "evil"},
                              {"data/z.bin", "z"}}));
  ASSERT_FALSE(result.has_value());
  // Copying back whatever the backup folder holds would bring evil.zip in among the templates;
  // putting back goes by the list of files that were saved.
  EXPECT_EQ(snapshot(folder_), before);
  EXPECT_FALSE(fs::exists(folder_.path / "templates/evil.zip"));
}

TEST_F(Import, NoWriteFollowsALinkWhereATargetFolderGoes) {
  fill_plain();
  ScratchFolder outside;
  fs::remove_all(folder_.path / "media");
  fs::create_directory_symlink(outside.path, folder_.path / "media");
  const auto before = snapshot(folder_);
  auto result = run(make_zip({{"vault.json", kVault}, {"media/library.bin", "sealed"}}));
  ASSERT_FALSE(result.has_value());
  // The end of the text is the system's for ELOOP: the link was met and not followed. Checking the
  // target file alone wouldn't do, because the link is the folder on the way to it.
  EXPECT_EQ(result.error(),
            "The import failed and your data was put back: could not write media/library.bin: "
            "Too many levels of symbolic links");
  EXPECT_TRUE(fs::is_empty(outside.path));
  EXPECT_EQ(snapshot(folder_), before);
}

// Thrown out of the step hook to stand for a process that dies: it must pass through
// import_workspace without a roll back, leaving the folder as the last step had it.
struct Crash : std::runtime_error {
  Crash() : std::runtime_error("stopped") {}
};

TEST_F(Import, AnImportStoppedAfterAnyWriteIsUndoneByTheJournal) {
  fill_plain();
  folder_.put("data/old.bin", "old sealed");
  const auto before = snapshot(folder_);
  const std::string zip = make_zip({{"vault.json", kVault}, {"data/a.bin", "a"},
                                    {"log/audit.log", "l"}, {"templates/t.bin", "t"},
                                    {"backups/new.json", "n"}});
  std::map<std::string, std::string> imported;
  // Round n stops at step n, so each step of the import gets its turn as the last one. The loop
  // ends with the round that has no step n left and runs through.
  for (int stop_at = 1;; ++stop_at) {
    int steps = 0;
    import_testing::set_step_hook([&] {
      if (++steps == stop_at) throw Crash();
    });
    bool crashed = false;
    try {
      auto result = run(zip);
      ASSERT_TRUE(result.has_value()) << result.error();
    } catch (const Crash&) {
      crashed = true;
    }
    import_testing::set_step_hook({});
    if (!crashed) {
      // imported was filled by a round that stopped after the journal was deleted. The hook must
      // therefore run at least once after that point; without it the map would be empty here.
      EXPECT_EQ(snapshot(folder_), imported);
      EXPECT_GT(stop_at, 5);
      break;
    }
    // Read before the recovery, which deletes the journal. If it was there, the old workspace has
    // to return; if not, the recovery has nothing to do and still succeeds.
    const bool journal = fs::exists(folder_.path / kImportJournalName);
    ASSERT_TRUE(recover_interrupted_import(folder_.path).has_value());
    EXPECT_FALSE(fs::exists(folder_.path / kImportJournalName));
    EXPECT_FALSE(fs::exists(folder_.path / kImportStagingName));
    if (journal) {
      EXPECT_EQ(snapshot(folder_), before) << "stopped after write " << stop_at;
    } else {
      // Stopped after the journal was gone: the import had finished.
      imported = snapshot(folder_);
      EXPECT_TRUE(imported.contains("templates/t.bin"));
    }
    // Start again from the same workspace.
    for (const auto& file : list_workspace_files(folder_.path)) fs::remove(folder_.path / file);
    for (const auto& [file, bytes] : before) folder_.put(file, bytes);
    // list_workspace_files leaves backups out, so the loop above doesn't remove this one; the next
    // round would otherwise start with its copies in place.
    fs::remove_all(folder_.path / "backups/before-import-2025-03-14-0930");
  }

  // The next import finds a journal left behind and puts the files back first.
  for (const auto& file : list_workspace_files(folder_.path)) fs::remove(folder_.path / file);
  for (const auto& [file, bytes] : before) folder_.put(file, bytes);
  import_testing::set_step_hook([&, steps = 0]() mutable {
    if (++steps == 3) throw Crash();
  });
  try {
    auto result = run(zip);
    ADD_FAILURE() << (result ? std::string("imported") : result.error());
  } catch (const Crash&) {
  }
  import_testing::set_step_hook({});
  // A change made after the stop is overwritten, since the journal leads back to the state before
  // the import.
  folder_.put("data/old.bin", "changed meanwhile");
  // The zip itself is refused, and the old files are back all the same: recovery comes before the
  // look at the zip.
  auto again = run(make_zip({{"vault.json", R"({"format":"ledgerwick-vault","version":2})"}}));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "This workspace was exported by a newer version of Ledgerwick.");
  EXPECT_EQ(snapshot(folder_), before);
}

TEST_F(Import, BackupsAreNamedByTheStampOrTheClock) {
  fill_plain();
  // "x" has no digit or dash, so nothing is left of the stamp and the platform's clock, fixed at
  // 1700000000, names the backup.
  auto by_clock = backup_now(platform_, folder_.path, "x");
  ASSERT_TRUE(by_clock.has_value()) << by_clock.error();
  EXPECT_EQ(*by_clock, "backups/before-import-1700000000");
  // Called directly, backup_now keeps all thirty digits; the cut to twenty belongs to
  // import_workspace.
  const std::string thirty(30, '7');
  auto long_stamp = backup_now(platform_, folder_.path, thirty);
  ASSERT_TRUE(long_stamp.has_value());
  EXPECT_EQ(*long_stamp, "backups/before-import-" + thirty);
  EXPECT_EQ(folder_.get(*long_stamp + "/templates/mine.zip"), "PK mine");
  EXPECT_EQ(folder_.get(*long_stamp + "/media/" + kImageId + ".png"), "png");

  folder_.put("invoices.json", "changed");
  ASSERT_TRUE(backup_now(platform_, folder_.path, thirty).has_value());
  EXPECT_EQ(folder_.get(*long_stamp + "/invoices.json"), "changed");

  folder_.put("backups/before-import-9/data", "a file where a folder goes");
  folder_.put("data/a.bin", "a");
  auto blocked = backup_now(platform_, folder_.path, "9");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "Not a directory");
}

TEST_F(Import, OnlyAnAdminBacksUpOrImportsAProtectedFolder) {
  protect(platform_, folder_);
  {
    SessionLock lock = lock_session();
    lock.session()->role = "editor";
  }
  auto backup = backup_now(platform_, folder_.path, "1");
  ASSERT_FALSE(backup.has_value());
  EXPECT_EQ(backup.error(), "Only an admin can do that.");
  auto imported = run(make_zip({{"vault.json", kVault}}));
  ASSERT_FALSE(imported.has_value());
  EXPECT_EQ(imported.error(), "Only an admin can do that.");
}

TEST_F(Import, WorkspaceFilesAreTheFolderOwnFilesOnly) {
  fill_plain();
  folder_.put("vault.json", "{}");
  folder_.put("data/a.bin", "");
  folder_.put("data/deeper/b.bin", "");
  folder_.put("data/a.txt", "");
  folder_.put("log/audit.log", "");
  folder_.put("templates/blue.bin", "");
  folder_.put("templates/bad id.zip", "");
  folder_.put("media/thumbs/x.thumb", "");
  folder_.put("media/library.json.tmp", "");
  folder_.put("Exports/x.zip", "");
  // The link's target is a workspace file and its name fits, so being a link is the one thing that
  // keeps it out.
  fs::create_symlink(folder_.path / "data/a.bin", folder_.path / "data/link.bin");
  std::vector<std::string> files = list_workspace_files(folder_.path);
  // vault.json and invoices.json must come first and are left where they are; the rest is sorted
  // here because the order inside the folders isn't part of the check. begin() + 2 needs at least
  // those two entries.
  std::sort(files.begin() + 2, files.end());
  EXPECT_EQ(files, (std::vector<std::string>{
                       "vault.json", "invoices.json", "data/a.bin", "log/audit.log",
                       std::string("media/") + kImageId + ".png", "media/library.json",
                       "templates/blue.bin", "templates/mine.zip"}));
}

TEST_F(Import, CopyTreeCopiesFilesAndFoldersButNoLinks) {
  ScratchFolder source;
  source.put("a.txt", "a");
  source.put("sub/b.txt", "b");
  fs::create_symlink("/etc/hostname", source.path / "link");
  ASSERT_TRUE(copy_tree(source.path, folder_.path / "copy").has_value());
  EXPECT_EQ(folder_.get("copy/a.txt"), "a");
  EXPECT_EQ(folder_.get("copy/sub/b.txt"), "b");
  // symlink_status looks at the link itself. Plain exists() follows it, so a copied link with a
  // missing target would pass for none.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_.path / "copy/link")));
  EXPECT_TRUE(copy_tree(folder_.path / "missing", folder_.path / "other").has_value());
}

}  // namespace
}  // namespace lw
