/*
 * Packs scratch workspace folders into zips and checks which files go in, in which order, how the
 * entries are stored, and which error a refused export gives. The fixture fills a folder, run()
 * passes it to export_data, and the finished zip is read back from the folder's Exports. Protected
 * folders need a signed-in session, which lives outside the fixture behind lock_session():
 * protect() leaves one there, and tests change its role or take it away to see the export refused.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "transfer/export_data.h"
#include "transfer/export_walk.h"
#include "vault/protected_template_file.h"
#include "media/media_id.h"
#include "media/media_store.h"
#include "vault/activity_log.h"
#include "transfer_test_support.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using transfer_testing::protect;
using transfer_testing::read_zip;
using transfer_testing::zip_names;
using vault_testing::ScratchFolder;

constexpr const char* kImageId = "0123456789abcdef0123456789abcdef";
// The eight bytes of the PNG signature and four dots, so nothing could draw it; the tests just
// compare its bytes. It has no zero byte, so turning it into a std::string keeps it whole.
constexpr const char* kPng = "\x89PNG\r\n\x1a\n....";

struct RecordingPlatform : vault_testing::VaultTestPlatform {
  std::vector<std::string> revealed;
  // Notes a reveal, drops a plain open without a trace, and reports success for both, so an export
  // can't fail here.
  std::expected<void, std::string> open_path(const fs::path& path, bool reveal) override {
    if (reveal) revealed.push_back(path.string());
    return {};
  }
};

class Export : public ::testing::Test {
 protected:
  // The session outlives the fixture, so it is taken and dropped here; left in place, one test's
  // sign-in would reach the next one.
  void TearDown() override { (void)lock_session().take(); }

  // A plain folder with something of every kind, and things that never go into an export.
  void fill_plain() {
    folder_.put("invoices.json", transfer_testing::kTwoIssuers);
    folder_.put("templates/blue.zip", "PK blue");
    // A space here and a second point in the next name aren't allowed in a template id, so neither
    // file may turn up in an export.
    folder_.put("templates/my template.zip", "PK space");
    folder_.put("templates/a.b.zip", "PK point");
    folder_.put("templates/blue.zip.tmp", "PK half");
    folder_.put("templates/old.bin", "sealed");
    folder_.put("media/library.json",
                std::string(R"({"images":[{"id":")") + kImageId + R"(","ext":"png","name":"Logo"}],"version":1})");
    folder_.put(std::string("media/") + kImageId + ".png", kPng);
    folder_.put(std::string("media/") + kImageId + ".png.tmp", "half");
    folder_.put(std::string("media/thumbs/") + kImageId + ".thumb", "thumb");
    folder_.put("media/notes.txt", "not the library's");
    folder_.put("Invoices/A-1.pdf", "%PDF-1.7 one");
    folder_.put("Invoices/2025/A-2.PDF", "%PDF-1.7 two");
    folder_.put("Invoices/A-1.pdf.tmp", "%PDF half");
    folder_.put("Documents/Offer.pdf", "%PDF-1.7 offer");
    folder_.put("backups/invoices-2025-01-01.json", "{}");
    folder_.put("data/shared.bin", "leftover");
    folder_.put("Templates/exported.zip", "PK exported");
  }

  fs::path exports() const { return folder_.path / "Exports"; }

  std::expected<std::string, std::string> run(std::string_view kind, bool pdfs, bool backups,
                                              std::string_view stamp = "2025-03-14-0930") {
    return export_data(platform_, folder_.path, kind, pdfs, backups, stamp);
  }

  RecordingPlatform platform_;
  ScratchFolder folder_;
};

TEST(ExportNames, CleanStampKeepsDigitsAndDashesUpToTwenty) {
  // Other characters are dropped, not replaced: in "14 09:30" the space and the colon go and
  // "140930" is left. The 25 digits are cut after the twentieth, and "x/../y" leaves nothing, so a
  // stamp can't bring a path into the file name.
  const std::pair<const char*, const char*> cases[] = {
      {"2025-03-14 09:30", "2025-03-140930"},
      {"1234567890123456789012345", "12345678901234567890"},
      {"", ""},
      {"x/../y", ""},
      {"2025-03-14-0930", "2025-03-14-0930"},
  };
  for (const auto& [given, cleaned] : cases) EXPECT_EQ(clean_stamp(given), cleaned) << given;
  EXPECT_EQ(export_file_name("workspace", ""), "Ledgerwick workspace .zip");
  EXPECT_EQ(export_file_name("readable", "2025-03-14 09:30"),
            "Ledgerwick readable copy 2025-03-140930.zip");
  // The kind is matched with its case, so "Readable" falls to the workspace name.
  EXPECT_EQ(export_file_name("Readable", "1"), "Ledgerwick workspace 1.zip");
}

TEST(ExportNames, TemplateFilesNeedAValidIdAndTheKindsExtension) {
  EXPECT_TRUE(is_template_file("blue-2_x.zip", false));
  EXPECT_TRUE(is_template_file("Blue.ZIP", false));
  EXPECT_TRUE(is_template_file("blue.bin", true));
  EXPECT_FALSE(is_template_file("blue.bin", false));
  EXPECT_FALSE(is_template_file("my template.zip", false));
  EXPECT_FALSE(is_template_file("a.b.zip", false));
  // The id, the part before the extension, has 1 to 80 characters: an empty one and one of 81 are
  // refused, 80 still pass.
  EXPECT_FALSE(is_template_file(".zip", false));
  EXPECT_FALSE(is_template_file(std::string(81, 'a') + ".zip", false));
  EXPECT_TRUE(is_template_file(std::string(80, 'a') + ".zip", false));
}

TEST(ExportNames, ManifestIsIndentedSortedAndTakesExtraKeys) {
  EXPECT_EQ(export_manifest("workspace", true, {{"backups", false}, {"pdfs", true}}, 1700000000),
            "{\n  \"backups\": false,\n  \"created\": 1700000000,\n  \"format\": "
            "\"ledgerwick-export\",\n  \"kind\": \"workspace\",\n  \"pdfs\": true,\n  "
            "\"protected\": true,\n  \"version\": 1\n}");
  // An extra key wins over a built-in one of the same name: 9 replaces the format's own 1.
  EXPECT_EQ(Json::parse(export_manifest("readable", false, {{"version", 9}}, 1))["version"], 9);
}

TEST(ZipWriterTest, NamesOutsideAsciiCarryTheUtf8FlagAndKnownKindsAreStored) {
  ScratchFolder folder;
  const fs::path path = folder.path / "out.zip";
  auto zip = ZipWriter::start(path);
  ASSERT_TRUE(zip.has_value()) << zip.error();
  // Ten thousand equal letters shrink well, so an entry that stays stored does so because of its
  // name, not because packing gained nothing.
  const std::string text(10000, 'a');
  for (const char* name : {"plain.json", "Caf\xC3\xA9.PDF", "photo.JPG", "x.sealed", "y.bin"}) {
    ASSERT_TRUE(add_zip_entry(*zip, name, text).has_value());
  }
  EXPECT_EQ(zip->count(), 5u);
  ASSERT_TRUE(zip->finish().has_value());
  const std::string bytes = folder.get("out.zip");
  std::vector<std::pair<std::string, int>> flags;  // name, general purpose flags
  // Goes through the central directory by the signature of its headers. That works because the
  // contents are just the letter a and can't hold the four bytes themselves.
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
       at = bytes.find("PK\x01\x02", at + 4)) {
    // Numbers in a zip are little-endian: the flags are the two bytes at offset 8 of the header,
    // the name's length those at 28, and the name starts after the 46 fixed bytes.
    const int flag = static_cast<unsigned char>(bytes[at + 8]) |
                     static_cast<unsigned char>(bytes[at + 9]) << 8;
    const std::size_t length = static_cast<unsigned char>(bytes[at + 28]) |
                               static_cast<unsigned char>(bytes[at + 29]) << 8;
    flags.emplace_back(bytes.substr(at + 46, length), flag);
  }
  ASSERT_EQ(flags.size(), 5u);
  for (const auto& [name, flag] : flags) {
    EXPECT_EQ((flag & 0x800) != 0, name == "Caf\xC3\xA9.PDF") << name;
  }
  const auto entries = read_zip(path);
  const bool stored[] = {false, true, true, true, true};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].stored, stored[i]) << entries[i].name;
    EXPECT_EQ(entries[i].bytes, text);
  }
}

TEST_F(Export, PlainWorkspaceHoldsTheFolderAsItIsWithoutThumbnailsTemporaryOrForeignFiles) {
  fill_plain();
  auto name = run("workspace", true, true);
  ASSERT_TRUE(name.has_value()) << name.error();
  EXPECT_EQ(*name, "Ledgerwick workspace 2025-03-14-0930.zip");
  const fs::path zip = exports() / *name;
  // The manifest comes first, then the folders in a fixed order, and inside a folder the names go
  // by byte: "2025/A-2.PDF" stands before "A-1.pdf" because '2' is less than 'A'.
  EXPECT_EQ(zip_names(zip),
            (std::vector<std::string>{"ledgerwick-export.json", "invoices.json",
                                      "templates/blue.zip",
                                      std::string("media/") + kImageId + ".png",
                                      "media/library.json",
                                      "backups/invoices-2025-01-01.json",
                                      "Invoices/2025/A-2.PDF", "Invoices/A-1.pdf",
                                      "Documents/Offer.pdf"}));
  const auto entries = read_zip(zip);
  const Json manifest = Json::parse(entries[0].bytes);
  EXPECT_EQ(manifest, (Json{{"backups", true}, {"created", 1700000000}, {"format", "ledgerwick-export"},
                            {"kind", "workspace"}, {"pdfs", true}, {"protected", false},
                            {"version", 1}}));
  EXPECT_EQ(entries[1].bytes, transfer_testing::kTwoIssuers);
  for (const auto& entry : entries) {
    // The upper 16 bits of the external attributes hold the Unix mode: a regular file, 0100000,
    // with permissions 0644.
    EXPECT_EQ(entry.attributes >> 16, 0100644u) << entry.name;
    EXPECT_EQ(entry.stored, is_stored_entry(entry.name)) << entry.name;
  }
  EXPECT_TRUE(entries[2].stored);   // a template zip
  EXPECT_FALSE(entries[1].stored);  // invoices.json compressed
  EXPECT_EQ(platform_.revealed, std::vector<std::string>{zip.string()});
  // A second reader goes over the zip and its checksums. The quotes are needed because the file
  // name has spaces.
  EXPECT_EQ(std::system(("unzip -tq '" + zip.string() + "' >/dev/null").c_str()), 0);
  EXPECT_FALSE(fs::exists(zip.string() + ".tmp"));
}

TEST_F(Export, OptionsLeaveOutPdfsAndBackupsAndAMissingInvoicesFile) {
  fill_plain();
  // A missing invoices file is left out of the workspace zip without an error.
  fs::remove(folder_.path / "invoices.json");
  auto name = run("workspace", false, false, "");
  ASSERT_TRUE(name.has_value()) << name.error();
  EXPECT_EQ(*name, "Ledgerwick workspace .zip");
  EXPECT_EQ(zip_names(exports() / *name),
            (std::vector<std::string>{"ledgerwick-export.json", "templates/blue.zip",
                                      std::string("media/") + kImageId + ".png",
                                      "media/library.json"}));
}

TEST_F(Export, PlainReadableCopyHasTheDocumentTemplatesImagesAndOnlyItsOwnerReadsIt) {
  fill_plain();
  auto name = run("readable", true, true);
  ASSERT_TRUE(name.has_value()) << name.error();
  const fs::path zip = exports() / "Ledgerwick readable copy 2025-03-14-0930.zip";
  const auto entries = read_zip(zip);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  // Here the library comes before its images, the other way round from the workspace zip, and the
  // backups stay out although they were asked for.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "ledgerwick-export.json", "invoices.json", "templates/blue.zip",
                       "media/library.json", std::string("media/") + kImageId + ".png",
                       "Invoices/2025/A-2.PDF", "Invoices/A-1.pdf", "Documents/Offer.pdf"}));
  const Json manifest = Json::parse(entries[0].bytes);
  EXPECT_EQ(manifest["kind"], "readable");
  EXPECT_EQ(manifest["protected"], false);
  EXPECT_EQ(manifest["pdfs"], true);
  EXPECT_FALSE(manifest.contains("backups"));
  const Json library = Json::parse(entries[3].bytes);
  // The record in the folder has no "private" key; the readable copy fills it in as false.
  EXPECT_EQ(library["images"][0]["private"], false);
  EXPECT_EQ(library["version"], 1);
  EXPECT_EQ(entries[4].bytes, kPng);
  struct stat info {};
  ASSERT_EQ(::stat(zip.c_str(), &info), 0);
  // The mask leaves just the permission bits: read and write for the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Export, ReadableCopyOfAnEmptyFolderHasTheEmptyDocumentAndNoLibrary) {
  folder_.put("invoices.json", "  \n");
  auto name = run("readable", false, false);
  ASSERT_TRUE(name.has_value()) << name.error();
  const auto entries = read_zip(exports() / *name);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].bytes,
            R"({"version":2,"issuers":[],"clients":[],"invoices":[],"documents":[],"persons":[]})");
}

TEST_F(Export, ASecondExportOfTheSameNameReplacesTheFirst) {
  // Not JSON, and still exported: a plain workspace copies the bytes without parsing them.
  folder_.put("invoices.json", "first");
  ASSERT_TRUE(run("workspace", false, false).has_value());
  folder_.put("invoices.json", "second");
  auto name = run("workspace", false, false);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(read_zip(exports() / *name)[1].bytes, "second");
  EXPECT_EQ(fs::directory_iterator(exports())->path().filename(), *name);
}

TEST_F(Export, LinksOutOfTheFolderAndLinkLoopsAreNotFollowed) {
  fill_plain();
  ScratchFolder outside;
  outside.put("secret.pdf", "%PDF secret");
  fs::create_symlink(outside.path / "secret.pdf", folder_.path / "Invoices/secret.pdf");
  fs::create_directory_symlink(outside.path, folder_.path / "Invoices/elsewhere");
  // Leads back to Invoices from inside it, as "loop" below leads to its own folder; a walk that
  // followed either would go round and round.
  fs::create_directory_symlink("..", folder_.path / "Invoices/2025/up");
  fs::create_directory_symlink(".", folder_.path / "backups/loop");
  // A plain open of a named pipe for reading blocks until a writer comes, so the export has to go
  // by the file's type and not just by its ".pdf" name.
  ASSERT_EQ(::mkfifo((folder_.path / "Documents/pipe.pdf").c_str(), 0644), 0);
  auto name = run("workspace", true, true);
  ASSERT_TRUE(name.has_value()) << name.error();
  for (const std::string& entry : zip_names(exports() / *name)) {
    EXPECT_EQ(entry.find("secret"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("elsewhere"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("pipe"), std::string::npos) << entry;
    // A walk caught in a loop would give names such as "backups/loop/loop/..." of growing length;
    // the longest proper one here, the image's, has 42 characters.
    EXPECT_LT(entry.size(), 80u) << entry;
  }
}

TEST_F(Export, ProtectedWorkspaceHasTheSealedFilesAndNeverAPlainInvoicesFile) {
  protect(platform_, folder_);
  // Plain files left in a protected folder must not leave it in a zip; this one and blue.zip below
  // stand for them.
  folder_.put("invoices.json", "a plain leftover");
  folder_.put("templates/blue.bin", "sealed template");
  folder_.put("templates/blue.zip", "plain leftover");
  folder_.put("log/audit.log", "line\n");
  folder_.put("log/2024/audit.log", "older\n");
  folder_.put("log/notes.txt", "not a log");
  auto name = run("workspace", false, false);
  ASSERT_TRUE(name.has_value()) << name.error();
  const auto names = zip_names(exports() / *name);
  EXPECT_EQ(names[0], "ledgerwick-export.json");
  EXPECT_EQ(names[1], "vault.json");
  EXPECT_EQ(std::count(names.begin(), names.end(), "invoices.json"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "log/audit.log"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "log/2024/audit.log"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "log/notes.txt"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "templates/blue.bin"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "templates/blue.zip"), 0);
  EXPECT_GE(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.starts_with("data/"); }),
            2);
  EXPECT_EQ(Json::parse(read_zip(exports() / *name)[0].bytes)["protected"], true);
}

TEST_F(Export, AnUnreadableVaultFailsAProtectedExportAndRemovesTheTemporaryZip) {
  protect(platform_, folder_);
  // Leaves a good zip under the name the failing export will use, so the test can tell that it
  // isn't replaced or damaged.
  ASSERT_TRUE(run("workspace", false, false).has_value());
  const fs::path earlier = exports() / "Ledgerwick workspace 2025-03-14-0930.zip";
  const auto before = folder_.get("Exports/Ledgerwick workspace 2025-03-14-0930.zip");
  fs::rename(folder_.path / "vault.json", folder_.path / "vault.moved");
  // A folder can be found under the name but not read as a file, so the vault is present and
  // unreadable rather than missing.
  fs::create_directory(folder_.path / "vault.json");
  auto failed = export_data(platform_, folder_.path, "workspace", false, false, "2025-03-14-0930");
  ASSERT_FALSE(failed.has_value());
  // A vault that can't be read no longer proves the session's folder, so it is dropped.
  EXPECT_EQ(failed.error(), "locked: sign in first.");
  EXPECT_EQ(fs::directory_iterator(exports())->path(), earlier);  // no ".tmp" beside it
  EXPECT_EQ(folder_.get("Exports/Ledgerwick workspace 2025-03-14-0930.zip"), before);
}

TEST_F(Export, AFileStandingInTheWayOfExportsIsAnError) {
  folder_.put("Exports", "a file");
  auto failed = run("workspace", false, false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Could not create " + exports().string() + ": Not a directory");
}

TEST_F(Export, ProtectedImagesAreSealedInTheWorkspaceAndPlainInTheReadableCopy) {
  protect(platform_, folder_);
  const std::string png = kPng;
  const std::string id = make_media_id(png, std::nullopt);
  const Json record = {{"id", id}, {"ext", "png"}, {"name", "Logo"}, {"size", png.size()}};
  {
    // The block gives the lock back before run(), which has to reach the session itself. The
    // context below borrows the session's pointer, so it may not outlive the lock either.
    SessionLock lock = lock_session();
    const MediaContext context{folder_.path, lock.session()};
    ASSERT_TRUE(write_media_file(platform_, context, record, std::nullopt, png).has_value());
    ASSERT_TRUE(save_media_index(platform_, context, std::nullopt, {record}, "").has_value());
  }
  folder_.put("media/thumbs/" + id + ".bin", "sealed thumbnail");

  auto whole = run("workspace", false, false);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  const auto names = zip_names(exports() / *whole);
  // Sealed, the image takes ".bin" in place of the record's "png"; the readable copy further down
  // gets "png" back from the record.
  EXPECT_EQ(std::count(names.begin(), names.end(), "media/" + id + ".bin"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "media/library.bin"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "media/thumbs/" + id + ".bin"), 0);

  auto readable = run("readable", false, false, "2");
  ASSERT_TRUE(readable.has_value()) << readable.error();
  const auto entries = read_zip(exports() / *readable);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2].name, "media/library.json");
  const Json library = Json::parse(entries[2].bytes);
  EXPECT_EQ(library["images"][0]["id"], id);
  EXPECT_EQ(library["images"][0]["private"], false);
  EXPECT_EQ(entries[3].name, "media/" + id + ".png");
  EXPECT_EQ(entries[3].bytes, png);
}

TEST_F(Export, ReadableCopyOfSomeIssuersLeavesThePdfsOutButLogsTheAsk) {
  protect(platform_, folder_);
  folder_.put("Invoices/A-1.pdf", "%PDF");
  {
    SessionLock lock = lock_session();
    SignedInSession* session = lock.session();
    session->role = "editor";
    session->all_issuers = false;
    // An editor with the export right switched on, but not entitled to every issuer: enough for a
    // readable copy, not for the PDFs.
    session->rights = role_rights("editor", {{"exportData", true}});
  }
  // The capital makes this a workspace export, which takes an admin.
  auto refused = run("Readable", true, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Only an admin can do that.");

  auto name = run("readable", true, false);
  ASSERT_TRUE(name.has_value()) << name.error();
  const auto entries = read_zip(exports() / *name);
  EXPECT_EQ(Json::parse(entries[0].bytes)["pdfs"], false);
  for (const auto& entry : entries) EXPECT_FALSE(entry.name.starts_with("Invoices/")) << entry.name;
  const Json workspace = Json::parse(entries[1].bytes);
  EXPECT_EQ(workspace["invoices"].size(), 2u);

  auto log = vault_log(folder_.path);
  ASSERT_TRUE(log.has_value()) << log.error();
  const Json last = (*log)["entries"].back();
  EXPECT_EQ(last["action"], "export.readable");
  EXPECT_EQ(last["target"], *name);
  // The log keeps the ask, so "pdfs" is true here although the manifest says false; "files" counts
  // the zip's entries with the manifest among them.
  EXPECT_EQ(last["detail"], (Json{{"backups", false}, {"files", entries.size()}, {"pdfs", true}}));
}

TEST_F(Export, ReadableCopyNeedsSomeoneSignedInAndTheExportRight) {
  protect(platform_, folder_);
  {
    SessionLock lock = lock_session();
    lock.session()->role = "viewer";
    lock.session()->rights = role_rights("viewer", Json::object());
  }
  auto refused = run("readable", false, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "You don't have the right to export data.");
  (void)lock_session().take();
  refused = run("readable", false, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "locked: sign in first.");
  // Both refusals come before the folder for the zips is made.
  EXPECT_FALSE(fs::exists(exports()));
}

TEST_F(Export, ProtectedTemplatesAreListedByIdInByteOrder) {
  folder_.put("templates/b.bin", "");
  folder_.put("templates/A.bin", "");
  folder_.put("templates/c.BIN", "");
  folder_.put("templates/bad id.bin", "");
  folder_.put("templates/d.zip", "");
  // 'A' sorts before 'b' by byte value. "c.BIN" is left out: the listing wants the extension in
  // small letters, while is_template_file accepts "Blue.ZIP".
  EXPECT_EQ(list_protected_templates(folder_.path), (std::vector<std::string>{"A", "b"}));
  EXPECT_TRUE(list_protected_templates(folder_.path / "missing").empty());
}

}  // namespace
}  // namespace lw
