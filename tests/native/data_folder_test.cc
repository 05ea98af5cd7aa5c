/*
 * Checks the choice of the data folder in its three stages: the application folder from the
 * executable path, the default folder from whether that folder takes files, and the final folder
 * from the text of a pointer file. default_data_folder keeps its first answer for the whole
 * process, while find_default_data_folder works it out on each call, so loops over several
 * platforms use the second. The fixture forgets the kept answer around each test, which lets the
 * order of calls inside a test decide what is cached.
 */
#include "main/data_folder.h"

#include <unistd.h>

#include <atomic>
#include <thread>

#include "data_folder_fixture.h"

namespace lw {
namespace {
namespace fs = std::filesystem;
using testing::ScratchTest;

TEST(AppFolder, IsTheExecutablesOwnFolderOrTheOneHoldingItsBundle) {
  struct Case {
    const char* exe;
    const char* folder;
  };
  // The bundle rows change one part at a time, so each shows that the ".app" ending, "Contents"
  // and "MacOS" must all match, case included. A result with no folder part becomes ".", never an
  // empty path.
  const Case cases[] = {
      {"/opt/ledgerwick/ledgerwick", "/opt/ledgerwick"},
      {"/media/stick/Ledgerwick/ledgerwick", "/media/stick/Ledgerwick"},
      // Inside a bundle the application folder is the one that holds the bundle.
      {"/Apps/Ledgerwick.app/Contents/MacOS/ledgerwick", "/Apps"},
      {"/opt/x/Contents/MacOS/ledgerwick", "/opt/x/Contents/MacOS"},  // no ".app" two up
      {"/Apps/Ledgerwick.APP/Contents/MacOS/ledgerwick", "/Apps/Ledgerwick.APP/Contents/MacOS"},
      {"/Apps/Ledgerwick.app/contents/MacOS/ledgerwick", "/Apps/Ledgerwick.app/contents/MacOS"},
      {"/Apps/Ledgerwick.app/Contents/macos/ledgerwick", "/Apps/Ledgerwick.app/Contents/macos"},
      {"Ledgerwick.app/Contents/MacOS/ledgerwick", "."},
      {"/ledgerwick", "/"},
      {"ledgerwick", "."},  // no parent
      {"", "."},            // path unknown
  };
  for (const Case& c : cases) {
    testing::FakePlatform platform;
    platform.exe = c.exe;
    EXPECT_EQ(locate_app_folder(platform), fs::path(c.folder)) << c.exe;
  }
}

class DefaultFolder : public ScratchTest {};

TEST_F(DefaultFolder, WritableAppFolderIsTheDefaultAndTheProbeIsGone) {
  const fs::path app = root / "app";
  fs::create_directories(app);
  platform.exe = app / "ledgerwick";
  platform.vars["HOME"] = (root / "home").string();

  // HOME is set but must not be used: the application folder takes files, so nothing may be
  // created under the home folder, and the write probe must leave the application folder empty.
  EXPECT_EQ(default_data_folder(platform), app);
  EXPECT_TRUE(names_in(app).empty());
  EXPECT_FALSE(fs::exists(root / "home"));
}

// Both names could collide with a write probe. One is a plain file whose content must survive, the
// other a dangling link through which a careless write would create "victim".
TEST_F(DefaultFolder, ProbeNeverWritesThroughOrRemovesWhatIsAlreadyThere) {
  const fs::path app = root / "app";
  fs::create_directories(app);
  put(app / ".ledgerwick-write-test", "someone's file");
  fs::create_symlink(root / "victim", app / ".ledgerwick-write-test-link");
  platform.exe = app / "ledgerwick";

  EXPECT_EQ(find_default_data_folder(platform), app);
  EXPECT_EQ(get(app / ".ledgerwick-write-test"), "someone's file");
  EXPECT_TRUE(fs::is_symlink(app / ".ledgerwick-write-test-link"));
  EXPECT_FALSE(fs::exists(root / "victim"));
  // Exactly the two entries made above: the probe added nothing that stayed.
  EXPECT_EQ(names_in(app).size(), 2u);
}

TEST_F(DefaultFolder, UnwritableAppFolderFallsBackToDocumentsUnderTheHomeFolder) {
  struct Case {
    std::optional<std::string> userprofile, home;
    fs::path expected;  // relative ones are relative to the working folder
  };
  const std::string profile = (root / "profile").string();
  const std::string home = (root / "home").string();
  const Case cases[] = {
      {profile, home, root / "profile" / "Documents" / "Ledgerwick"},
      {std::nullopt, home, root / "home" / "Documents" / "Ledgerwick"},
      {"", home, fs::path("Documents") / "Ledgerwick"},  // set but empty still wins
      {std::nullopt, std::nullopt, fs::path(".") / "Documents" / "Ledgerwick"},
  };
  // Two rows expect relative paths, so the working folder is moved into the scratch folder and put
  // back at the end. The checks in the loop are EXPECT, not ASSERT, because an early return would
  // leave the process in a folder that TearDown deletes.
  const fs::path before = fs::current_path();
  fs::current_path(root);
  for (const Case& c : cases) {
    testing::FakePlatform p;
    // The parent folder does not exist, so no file can be created in it. This works even for a
    // user whom permission bits do not stop.
    p.exe = root / "not-there" / "ledgerwick";  // a folder that cannot take files
    if (c.userprofile) p.vars["USERPROFILE"] = *c.userprofile;
    if (c.home) p.vars["HOME"] = *c.home;
    const fs::path got = find_default_data_folder(p);
    EXPECT_EQ(got, c.expected);
    EXPECT_TRUE(fs::is_directory(got)) << got;
    // Clears what a relative row created, so that the last row has to create the folder itself.
    fs::remove_all(root / "Documents");
  }
  fs::current_path(before);
}

// Here the folder exists but refuses new files, unlike the missing folder in the test above.
TEST_F(DefaultFolder, ReadOnlyFileSystemCountsAsUnwritable) {
  platform.exe = "/proc/ledgerwick";
  platform.vars["HOME"] = (root / "home").string();
  EXPECT_EQ(find_default_data_folder(platform), root / "home" / "Documents" / "Ledgerwick");
}

TEST_F(DefaultFolder, IsWorkedOutOnceEvenWithConcurrentFirstCallers) {
  struct Counting : testing::FakePlatform {
    std::atomic<int> asked{0};
    fs::path executable_path() override {
      ++asked;
      // Keeps the first caller busy long enough for the other threads to arrive before an answer
      // is cached; without the pause they might simply find it ready.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return exe;
    }
  } counting;
  fs::create_directories(root / "app");
  counting.exe = root / "app" / "ledgerwick";

  // Sized before any thread starts, so the references to the slots stay valid, and each thread
  // writes only its own slot without a lock.
  std::vector<fs::path> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) {
    threads.emplace_back([&counting, &slot] { slot = default_data_folder(counting); });
  }
  for (auto& t : threads) t.join();
  for (const auto& folder : seen) EXPECT_EQ(folder, root / "app");
  EXPECT_EQ(counting.asked.load(), 1);

  // A changed executable path has no effect once the answer is cached.
  counting.exe = root / "elsewhere" / "ledgerwick";
  EXPECT_EQ(default_data_folder(counting), root / "app");
}

class DataFolder : public ScratchTest {
 protected:
  // Fixes the default folder in the home folder, then makes the application folder exist,
  // so the two pointer candidates are distinct files.
  void SetUp() override {
    ScratchTest::SetUp();
    app = root / "app";
    platform.exe = app / "ledgerwick";
    platform.vars["HOME"] = (root / "home").string();
    // The application folder does not exist yet, so the default falls back to the home folder and
    // is cached there. Creating "app" before this call would make it the default and leave only
    // one pointer candidate.
    fallback = default_data_folder(platform);
    ASSERT_EQ(fallback, root / "home" / "Documents" / "Ledgerwick");
    fs::create_directories(app);
  }
  fs::path app, fallback;
};

TEST_F(DataFolder, PointerTextIsTrimmedThenUnquoted) {
  struct Case {
    std::string text;
    std::optional<std::string> folder;  // nothing: passed over
  };
  const Case cases[] = {
      {"/srv/ledger", "/srv/ledger"},
      {"  \"/srv/shared ledger\"\r\n", "/srv/shared ledger"},
      {"\"  /srv/x \"", "  /srv/x "},              // white space inside the quotes stays
      {"\"\"/srv/x\"\"\n", "/srv/x"},              // every quote at both ends
      {" \"/srv/a\" b ", "/srv/a\" b"},            // a quote not at an end stays
      {"\xC2\xA0/srv/x\xE3\x80\x80", "/srv/x"},    // no-break and ideographic spaces
      {"\xEF\xBB\xBF/srv/x", "\xEF\xBB\xBF/srv/x"},  // a byte-order mark is not white space
      {"relative/dir", "relative/dir"},           // used as written, not joined
      {"~/ledger", "~/ledger"},                   // no home expansion
      {"/srv/caf\xC3\xA9", "/srv/caf\xC3\xA9"},
      {"", std::nullopt},
      {" \t\r\n ", std::nullopt},
      {" \"\"\"\n", std::nullopt},  // only quotes once trimmed
      {"\"\" \"", " "},               // white space uncovered by the quotes stays
      {"/srv/\xFF", std::nullopt},   // not UTF-8
      {"/srv/\xC0\xAF", std::nullopt},  // overlong
  };
  for (const Case& c : cases) {
    // Each write replaces the previous text. No pointer exists in the fallback folder, so a text
    // that is passed over shows up as the fallback itself.
    put(app / "data-location.txt", c.text);
    EXPECT_EQ(resolve_data_folder(platform), c.folder ? fs::path(*c.folder) : fallback)
        << "pointer text: " << c.text;
  }
}

// Walks through the candidates in order: neither pointer, only the one in the default folder,
// both, then a pointer beside the application that is first blank and then a folder.
TEST_F(DataFolder, PointerBesideTheAppWinsOverTheDefaultFolders) {
  EXPECT_EQ(resolve_data_folder(platform), fallback);

  put(fallback / "data-location.txt", "/srv/from-default");
  EXPECT_EQ(resolve_data_folder(platform), "/srv/from-default");

  put(app / "data-location.txt", "/srv/from-app");
  EXPECT_EQ(resolve_data_folder(platform), "/srv/from-app");

  put(app / "data-location.txt", "  \"\"  ");  // says nothing: the next candidate is read
  EXPECT_EQ(resolve_data_folder(platform), "/srv/from-default");

  fs::remove(app / "data-location.txt");
  fs::create_directory(app / "data-location.txt");  // unreadable: passed over
  EXPECT_EQ(resolve_data_folder(platform), "/srv/from-default");
}

TEST_F(DataFolder, IsFoundAfreshAndNeverCreated) {
  const fs::path first = root / "first" / "deep";
  const fs::path second = root / "second";
  put(app / "data-location.txt", first.string());
  EXPECT_EQ(resolve_data_folder(platform), first);
  put(app / "data-location.txt", second.string());
  EXPECT_EQ(resolve_data_folder(platform), second);
  // Naming a folder in the pointer must not create it; that is left to whoever writes there first.
  EXPECT_FALSE(fs::exists(root / "first"));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(default_data_folder(platform), fallback);  // the pointer never moves the default
}

}  // namespace
}  // namespace lw
