/*
 * Tests of saving a PDF into the data folder and showing it in the file manager. A requested name
 * passes through sanitize_file_name and a requested folder through pdf_folder_name, and save_pdf
 * and show_pdf must agree on the resulting path, or a saved file could not be shown again. The
 * first tests check those two functions alone, the next ones run save and show against a scratch
 * folder, and the last sends both commands through the dispatcher as JSON. Most checks list whole
 * folders, so a stray temporary file or an unexpected folder also fails them.
 */
#include "main/pdf_commands.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/dispatcher.h"
#include "main/task_pool.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

TEST(SanitizeFileName, CleansControlsAndReservedCharactersAndTrims) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // The expected values fix the order of the steps: reserved characters become spaces, outer white
  // space is trimmed, then outer points. So "../../etc/passwd" turns into ".. .. etc passwd" and
  // loses its first two points, which leaves " .. etc passwd" with its leading space. A name with
  // nothing but points and white space left becomes Invoice.pdf.
  const std::vector<Case> cases = {
      {"Acme\tLtd: 5.pdf", "Acme Ltd  5.pdf"},          // tab and colon, runs not joined
      {"\xD0\xA1\xD1\x87\xD1\x91\xD1\x82 5.pdf", "\xD0\xA1\xD1\x87\xD1\x91\xD1\x82 5.pdf"},
      {". x", " x"},                                    // the point goes, the space stays
      {"...", "Invoice.pdf"},
      {" . . ", "Invoice.pdf"},                         // points and spaces only
      {". . . . .", "Invoice.pdf"},
      {"\xC2\xA0.\t.\xE3\x80\x80", "Invoice.pdf"},
      {"", "Invoice.pdf"},
      {"\xC2\xA0" "Name.pdf\xC2\xA0", "Name.pdf"},      // no-break space is white space
      {"A\xC2\x85" "B\xC2\x9F.pdf", "A B .pdf"},        // C1 controls become spaces
      {"\xC2\x85" "A.pdf\xC2\x9F", "A.pdf"},
      {"a\\b/c:d*e?f<g>h|i\"j.pdf", "a b c d e f g h i j.pdf"},
      {"x\x7F" "y\x01.pdf", "x y .pdf"},
      {"x. ", "x"},                                     // white space, then points
      {"../../etc/passwd", " .. etc passwd"},           // no separator survives
      {"Bad\xFF" "byte.pdf", "Bad\xEF\xBF\xBD" "byte.pdf"},
      // Bidi embeddings, overrides and isolates, which would show the name reordered.
      {"evil\xE2\x80\xAE" "fdp.exe", "evil fdp.exe"},                 // U+202E
      {"\xE2\x80\xAA" "a\xE2\x80\xAB" "b\xE2\x80\xAC" "c\xE2\x80\xAD" "d.pdf", "a b c d.pdf"},
      {"a\xE2\x81\xA6" "b\xE2\x81\xA7" "c\xE2\x81\xA8" "d\xE2\x81\xA9.pdf", "a b c d .pdf"},
      {"a\xE2\x80\x8F" "b\xE2\x81\xA5.pdf", "a\xE2\x80\x8F" "b\xE2\x81\xA5.pdf"},  // neighbours stay
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_file_name(c.name), c.expected) << "name: " << c.name;
  }
}

TEST(SanitizeFileName, CutsOverLongNamesAtACharacterBoundaryKeepingTheExtension) {
  std::string ascii(300, 'a');
  // The 304 bytes are cut to 255: 251 letters and the 4 bytes of the extension.
  EXPECT_EQ(sanitize_file_name(ascii + ".pdf"), std::string(251, 'a') + ".pdf");

  // Two- and three-byte characters whose last one would straddle the limit.
  for (const std::string letter : {"\xC3\xA9", "\xE2\x82\xAC"}) {
    // With 4 bytes kept for the extension, 251 remain for the stem. Two-byte letters fill 250 of
    // them and three-byte letters 249, so the results have 254 and 253 bytes.
    std::string name;
    while (name.size() < 400) name += letter;
    const std::string cleaned = sanitize_file_name(name + ".pdf");
    ASSERT_LE(cleaned.size(), kMaxFileNameBytes);
    ASSERT_TRUE(cleaned.ends_with(".pdf"));
    const std::string stem = cleaned.substr(0, cleaned.size() - 4);
    EXPECT_EQ(stem.size() % letter.size(), 0u) << "a character was split";
    EXPECT_TRUE(name.starts_with(stem));
    // The stem must fall short of the room by less than one letter, so a cut that drops more than
    // it has to fails as well.
    EXPECT_GT(stem.size(), kMaxFileNameBytes - 4 - letter.size());
  }

  // Without an extension the name is simply cut.
  EXPECT_EQ(sanitize_file_name(std::string(256, 'b')), std::string(255, 'b'));
  // A cut that ends in white space or points is trimmed again, so cleaning it once more
  // changes nothing.
  for (const std::string& name : {std::string(254, 'b') + " " + std::string(10, 'c'),
                                  std::string(253, 'b') + ". " + std::string(40, 'c'),
                                  std::string(252, 'b') + " .\xC2\xA0" + std::string(40, 'c')}) {
    // In the third name the cut at 255 bytes would fall inside the no-break space, so that goes
    // whole and " ." is left at the end. Removing the point uncovers a space, so a single pass of
    // white space and then points is not enough to reach the last b.
    const std::string cleaned = sanitize_file_name(name);
    EXPECT_EQ(cleaned, name.substr(0, cleaned.size())) << name;
    EXPECT_TRUE(cleaned.ends_with('b')) << cleaned;
    EXPECT_EQ(sanitize_file_name(cleaned), cleaned);
  }
  // 255 bytes exactly is left alone.
  EXPECT_EQ(sanitize_file_name(std::string(251, 'c') + ".pdf").size(), 255u);
}

TEST(PdfFolderName, OnlyExactDocumentsChoosesDocuments) {
  EXPECT_EQ(pdf_folder_name("Documents"), "Documents");
  for (const auto& other : {std::optional<std::string>{}, std::optional<std::string>{"documents"},
                            std::optional<std::string>{""},
                            std::optional<std::string>{"../Documents"},
                            std::optional<std::string>{"Invoices"}}) {
    // An absent, empty or unknown folder falls back to Invoices without an error, and the given
    // text never becomes part of a path, so "../Documents" cannot lead out of the data folder.
    EXPECT_EQ(pdf_folder_name(other), "Invoices");
  }
}

// A Platform that records what it is asked to open, with the reveal flag, and opens nothing. While
// failure is set, open_path returns that message and records nothing.
struct RevealRecorder : Platform {
  std::vector<std::pair<fs::path, bool>> opened;
  std::optional<std::string> failure;
  // Where the application claims to be installed; the dispatcher test sets it so that the data
  // folder is looked up beside it.
  fs::path exe;

  fs::path executable_path() override { return exe; }
  std::optional<std::string> env(const std::string&) override { return std::nullopt; }
  std::int64_t unix_time() override { return 0; }
  std::expected<void, std::string> random_bytes(std::span<std::uint8_t>) override { return {}; }
  std::expected<void, std::string> open_path(const fs::path& path, bool reveal) override {
    if (failure) return std::unexpected(*failure);
    opened.emplace_back(path, reveal);
    return {};
  }
  std::expected<void, std::string> open_uri(const std::string&) override { return {}; }
  MemoryInfo memory() override { return {}; }
  unsigned processor_count() override { return 1; }
};

class PdfCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/lw-pdf-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    // The data folder is named here but not created: saving has to create it, and showing must
    // leave it absent.
    data = root / "data";
  }
  void TearDown() override {
    // The overload with an error code keeps a failed cleanup from throwing out of the teardown.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  // Gives an empty string if the file cannot be opened, so comparing with non-empty content also
  // proves that the file exists.
  static std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    // Directory iteration has no fixed order, so the names are sorted to compare with a list.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root;
  fs::path data;
};

TEST_F(PdfCommandsTest, SavesIntoTheChosenFolderUnderTheCleanedName) {
  auto saved = save_pdf(data, "Acme: Invoice 5.pdf", "%PDF-1", std::nullopt);
  ASSERT_TRUE(saved) << saved.error();
  // The colon becomes a space beside the one already there, and both stay.
  EXPECT_EQ(*saved, "Acme  Invoice 5.pdf");
  EXPECT_EQ(get(data / "Invoices" / *saved), "%PDF-1");

  ASSERT_TRUE(save_pdf(data, "Letter.pdf", "doc", "Documents"));
  EXPECT_EQ(get(data / "Documents" / "Letter.pdf"), "doc");

  // Lower-case "documents", or anything else, is the invoices folder.
  ASSERT_TRUE(save_pdf(data, "Other.pdf", "x", "documents"));
  EXPECT_EQ(get(data / "Invoices" / "Other.pdf"), "x");

  EXPECT_EQ(names_in(data), (std::vector<std::string>{"Documents", "Invoices"}));
}

TEST_F(PdfCommandsTest, NamesAndFoldersNeverLeaveThePdfFolder) {
  auto saved = save_pdf(data, "../../escape.pdf", "x", "../../outside");
  ASSERT_TRUE(saved) << saved.error();
  // The slashes become spaces, giving ".. .. escape.pdf", and then the leading points go. What is
  // left is a single file name with no separator in it.
  EXPECT_EQ(*saved, " .. escape.pdf");
  // The requested folder would have ended up outside data; the listing of root shows that nothing
  // was created beside it.
  EXPECT_EQ(names_in(root), std::vector<std::string>{"data"});
  EXPECT_EQ(names_in(data), std::vector<std::string>{"Invoices"});
  EXPECT_EQ(names_in(data / "Invoices"), std::vector<std::string>{" .. escape.pdf"});

  auto dots = save_pdf(data, "..", "y", std::nullopt);
  ASSERT_TRUE(dots);
  EXPECT_EQ(*dots, "Invoice.pdf");
}

TEST_F(PdfCommandsTest, ReplacesAnExistingFileWholeWithoutBackupOrLeftovers) {
  // The first content is much longer than the second, so writing over it in place without
  // truncating would leave a tail of old bytes.
  ASSERT_TRUE(save_pdf(data, "A.pdf", std::string(10000, 'o'), std::nullopt));
  ASSERT_TRUE(save_pdf(data, "A.pdf", "new", std::nullopt));
  EXPECT_EQ(get(data / "Invoices" / "A.pdf"), "new");
  EXPECT_EQ(names_in(data / "Invoices"), std::vector<std::string>{"A.pdf"});
  EXPECT_EQ(names_in(data), std::vector<std::string>{"Invoices"});
}

TEST_F(PdfCommandsTest, TheUsersOwnTmpFilesAreNeverTouched) {
  ASSERT_TRUE(save_pdf(data, "A.pdf", "old", std::nullopt));
  // Names the writer once used for its temporary file now belong to the user alone.
  fs::create_directories(data / "Invoices" / "A.tmp");
  // Both neighbours, a folder and a file, carry names easily derived from A.pdf, so a writer using
  // a fixed temporary name would hit one of them.
  std::ofstream(data / "Invoices" / "A.pdf.tmp") << "mine";
  auto saved = save_pdf(data, "A.pdf", "new", std::nullopt);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(get(data / "Invoices" / "A.pdf"), "new");
  EXPECT_EQ(get(data / "Invoices" / "A.pdf.tmp"), "mine");
  EXPECT_EQ(names_in(data / "Invoices"),
            (std::vector<std::string>{"A.pdf", "A.pdf.tmp", "A.tmp"}));
}

TEST_F(PdfCommandsTest, AFolderWhereThePdfMustGoIsACouldNotWrite) {
  // A file cannot be renamed over a folder, so the save fails at its last step and the folder must
  // survive.
  fs::create_directories(data / "Invoices" / "B.pdf");
  auto saved = save_pdf(data, "B.pdf", "new", std::nullopt);
  ASSERT_FALSE(saved);
  const std::string path = (data / "Invoices" / "B.pdf").string();
  // rfind with position 0 tests for a prefix; the system's reason after it is not compared.
  EXPECT_EQ(saved.error().rfind("Could not write " + path + ": ", 0), 0u) << saved.error();
  EXPECT_TRUE(fs::is_directory(data / "Invoices" / "B.pdf"));
}

TEST_F(PdfCommandsTest, AFileWhereTheFolderMustGoIsACouldNotCreate) {
  fs::create_directories(data);
  std::ofstream(data / "Invoices") << "not a folder";
  auto saved = save_pdf(data, "C.pdf", "x", std::nullopt);
  ASSERT_FALSE(saved);
  const std::string folder = (data / "Invoices").string();
  EXPECT_EQ(saved.error().rfind("Could not create " + folder + ": ", 0), 0u) << saved.error();
}

TEST_F(PdfCommandsTest, AFailedRenameLeavesNoTemporaryFileBehind) {
  // The folder in the way is not empty and itself ends in .tmp. The listing afterwards must show
  // it alone, which proves that the temporary file was removed after the failure.
  fs::create_directories(data / "Invoices" / "notes.tmp" / "inside");
  ASSERT_FALSE(save_pdf(data, "notes.tmp", "new", std::nullopt));
  EXPECT_EQ(names_in(data / "Invoices"), std::vector<std::string>{"notes.tmp"});
}

TEST_F(PdfCommandsTest, AnOverLongNameIsSavedUnderItsCutName) {
  auto saved = save_pdf(data, std::string(400, 'z') + ".pdf", "x", std::nullopt);
  ASSERT_TRUE(saved) << saved.error();
  // 400 letters and the extension are cut to exactly the limit, and the returned name is the one
  // on disk, so callers must use it and not the name they asked for.
  EXPECT_EQ(saved->size(), kMaxFileNameBytes);
  EXPECT_EQ(get(data / "Invoices" / *saved), "x");
}

TEST_F(PdfCommandsTest, ShowRevealsTheSameFileWithoutCreatingAnything) {
  RevealRecorder platform;
  // Showing cleans the name just as saving does, and succeeds although no such file exists:
  // whether the path is there is left to the platform.
  ASSERT_TRUE(show_pdf(platform, data, "Acme: 5.pdf", std::nullopt));
  ASSERT_TRUE(show_pdf(platform, data, "Letter.pdf", "Documents"));
  ASSERT_EQ(platform.opened.size(), 2u);
  EXPECT_EQ(platform.opened[0].first, data / "Invoices" / "Acme  5.pdf");
  EXPECT_TRUE(platform.opened[0].second);
  EXPECT_EQ(platform.opened[1].first, data / "Documents" / "Letter.pdf");
  EXPECT_FALSE(fs::exists(data));

  // The platform's message must reach the caller unchanged.
  platform.failure = "No file manager.";
  auto shown = show_pdf(platform, data, "x.pdf", std::nullopt);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), "No file manager.");
}

TEST_F(PdfCommandsTest, SaveAndShowThroughTheDispatcher) {
  // The data folder is named by a pointer beside the application.
  RevealRecorder platform;
  platform.exe = root / "app" / "ledgerwick";
  fs::create_directories(root / "app");
  std::ofstream(root / "app" / "data-location.txt") << data.string();
  TaskPool pool{1};
  CommandContext ctx{platform, pool};
  // Sends the arguments as a JSON body and returns the reply. The answer is read as soon as
  // dispatch_command returns, so a command that replies later would show up here as the error "no
  // answer".
  const auto call = [&](const std::string& name, const Json& args) {
    std::optional<CommandResult> answer;
    EXPECT_TRUE(dispatch_command(ctx, CommandCall{name, CommandCall::Body::Json, args.dump(), {}},
                                 [&](CommandResult r) { answer = std::move(r); }));
    return answer.value_or(std::unexpected("no answer"));
  };

  auto saved = call("save_pdf", {{"filename", "Acme / A&B 7.pdf"},
                                 {"bytes", {37, 80, 68, 70, 0, 255}},
                                 {"folder", nullptr}});
  ASSERT_TRUE(saved) << saved.error();
  // The slash becomes a space between two others, so three spaces follow Acme.
  EXPECT_EQ(saved->json, "Acme   A&B 7.pdf");
  // The length is given because the content has a zero byte, at which a plain literal would end; 0
  // and 255 are the limits of a byte and must both survive the trip through JSON.
  EXPECT_EQ(get(data / "Invoices" / "Acme   A&B 7.pdf"), std::string("%PDF\0\xFF", 6));

  auto in_documents = call("save_pdf", {{"filename", "Letter.pdf"}, {"bytes", {1}},
                                        {"folder", "Documents"}});
  ASSERT_TRUE(in_documents) << in_documents.error();
  EXPECT_TRUE(fs::exists(data / "Documents" / "Letter.pdf"));

  auto shown = call("show_pdf", {{"filename", "Acme / A&B 7.pdf"}});  // folder may be absent
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_TRUE(shown->json.is_null());
  ASSERT_EQ(platform.opened.size(), 1u);
  EXPECT_EQ(platform.opened[0].first, data / "Invoices" / "Acme   A&B 7.pdf");

  // A byte out of range is refused before anything is written.
  auto bad = call("save_pdf", {{"filename", "Bad.pdf"}, {"bytes", {256}}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid args `bytes` for command `save_pdf`"))
      << bad.error();
  EXPECT_FALSE(fs::exists(data / "Invoices" / "Bad.pdf"));
  pool.shutdown();
}

}  // namespace
}  // namespace lw
