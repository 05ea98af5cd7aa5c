/*
 * Checks atomic_write on real folders: the data goes to a temporary file, which then takes the
 * target's place. The fixture gives a test its own folder, and its helpers read back a file's
 * bytes and list what is on the disk, so that leftovers show up. The wording of a failure depends
 * on the step that failed, which may be creating the folder, writing the temporary file or
 * replacing the target. The later tests plant links at the temporary name or on the way to the
 * target and check that nothing is written through them.
 */
#include "main/atomic_write.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace lw {
namespace {

namespace fs = std::filesystem;

// The folder's name joins a random number and the test's name, so that tests running side by side
// do not share files.
class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("lw-atomic-" + std::to_string(std::random_device{}()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Reads in binary mode, so bytes come back unchanged. A file that cannot be opened also gives an
  // empty string, so a comparison with "" needs a second check that the file exists.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Every entry under root, relative to it.
  std::set<std::string> entries() const {
    // Folders are listed as well as files, and the set makes the order of the directory listing
    // irrelevant.
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      found.insert(fs::relative(entry.path(), root_).string());
    }
    return found;
  }

  fs::path root_;
};

TEST(TemporaryPath, ReplacesTheExtensionOrAppends) {
  struct Case {
    std::string target;
    TempName naming;
    std::string temporary;
  };
  // Only the last extension is replaced, so "a.b.c" becomes "a.b.tmp". The leading dot of
  // ".hidden" does not start an extension, so there the ending is added.
  const Case cases[] = {
      {"d/vault.json", TempName::ReplaceExtension, "d/vault.tmp"},
      {"d/shared.bin", TempName::ReplaceExtension, "d/shared.tmp"},
      {"d/a.b.c", TempName::ReplaceExtension, "d/a.b.tmp"},
      {"d/notes", TempName::ReplaceExtension, "d/notes.tmp"},
      {"d/.hidden", TempName::ReplaceExtension, "d/.hidden.tmp"},
      {"invoices.json", TempName::AppendTmp, "invoices.json.tmp"},
      {"d/t/acme.zip", TempName::AppendTmp, "d/t/acme.zip.tmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(temporary_path(c.target, c.naming), fs::path(c.temporary)) << c.target;
  }
}

TEST_F(AtomicWrite, CreatesMissingFoldersAndLeavesOnlyTheTarget) {
  const fs::path target = root_ / "one" / "two" / "vault.json";
  ASSERT_TRUE(atomic_write(target, "{\"a\":1}").has_value());
  EXPECT_EQ(read(target), "{\"a\":1}");
  // A temporary file left behind would appear here as "one/two/vault.tmp".
  EXPECT_EQ(entries(), (std::set<std::string>{"one", "one/two", "one/two/vault.json"}));
}

TEST_F(AtomicWrite, ReplacesAnExistingFileWhole) {
  const fs::path target = root_ / "invoices.json";
  // The first content is far longer than the second, so writing over it in place without
  // shortening the file would leave a tail of x.
  ASSERT_TRUE(atomic_write(target, std::string(10000, 'x'), TempName::AppendTmp).has_value());
  // The length of 9 is given because of the zero byte after "new", at which the literal would
  // otherwise end.
  ASSERT_TRUE(atomic_write(target, std::string("new\0bytes", 9), TempName::AppendTmp));
  EXPECT_EQ(read(target), std::string("new\0bytes", 9));
  ASSERT_TRUE(atomic_write(target, "").has_value());
  EXPECT_EQ(read(target), "");
  EXPECT_EQ(entries(), (std::set<std::string>{"invoices.json"}));
}

TEST_F(AtomicWrite, AFileWhereTheFolderMustGoFailsWithCouldNotCreate) {
  std::ofstream(root_ / "blocker") << "file";
  // A file cannot hold a folder, so creating this one must fail. The message names the folder and
  // not x.json.
  const fs::path folder = root_ / "blocker" / "sub";
  const auto written = atomic_write(folder / "x.json", "data");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("Could not create " + folder.string() + ": "))
      << written.error();
}

TEST_F(AtomicWrite, AFolderAtTheTemporaryNameFailsWithCouldNotWriteIt) {
  // This is the temporary name that vault.json gets when its extension is replaced. A folder there
  // cannot be opened for writing, so the save stops before the target exists.
  fs::create_directories(root_ / "vault.tmp");
  const auto written = atomic_write(root_ / "vault.json", "data");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Could not write " + (root_ / "vault.tmp").string() +
                                 ": Is a directory");
  EXPECT_FALSE(fs::exists(root_ / "vault.json"));
  // A file saved for the user names the file asked for instead.
  const auto named = atomic_write(root_ / "vault.json", "data", TempName::ReplaceExtension,
                                  FailureNames::Target);
  ASSERT_FALSE(named.has_value());
  EXPECT_EQ(named.error(), "Could not write " + (root_ / "vault.json").string() +
                               ": Is a directory");
  EXPECT_FALSE(fs::exists(root_ / "vault.json"));
}

TEST_F(AtomicWrite, AFolderAtTheTargetFailsWithCouldNotWriteTheTarget) {
  fs::create_directories(root_ / "shared.bin" / "inside");
  // Writing the temporary file succeeds here. The last step fails, because a file cannot be
  // renamed over a folder, and so the message names the target.
  const auto written = atomic_write(root_ / "shared.bin", "data");
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with("Could not write " + (root_ / "shared.bin").string() +
                                          ": "))
      << written.error();
  // The folder is untouched and the temporary file stays behind.
  EXPECT_TRUE(fs::is_directory(root_ / "shared.bin" / "inside"));
  EXPECT_EQ(read(root_ / "shared.tmp"), "data");
}

TEST_F(AtomicWrite, AStaleLinkOrHardLinkAtTheTemporaryNameIsReplacedNotWrittenThrough) {
  const fs::path outside = root_ / "outside.txt";
  std::ofstream(outside) << "keep";
  fs::create_directories(root_ / "data");
  struct Case {
    const char* target;
    TempName naming;
    const char* temporary;
    bool hard;
  };
  const Case cases[] = {
      {"vault.json", TempName::ReplaceExtension, "vault.tmp", false},
      {"vault.json", TempName::ReplaceExtension, "vault.tmp", true},
      {"invoices.json", TempName::AppendTmp, "invoices.json.tmp", false},
      {"invoices.json", TempName::AppendTmp, "invoices.json.tmp", true},
  };
  // A planted name must be free again for the next case that uses it, which the check after the
  // write confirms.
  for (const Case& c : cases) {
    const fs::path planted = root_ / "data" / c.temporary;
    if (c.hard) {
      // A hard link is a second name for the same content, so opening it and writing would change
      // outside.txt. A symbolic link leads there too if it is followed.
      fs::create_hard_link(outside, planted);
    } else {
      fs::create_symlink(outside, planted);
    }
    const auto written = atomic_write(root_ / "data" / c.target, "secret", c.naming);
    ASSERT_TRUE(written.has_value()) << c.temporary << ": " << written.error();
    EXPECT_EQ(read(root_ / "data" / c.target), "secret");
    // symlink_status looks at the name itself. A plain exists() would follow a leftover symbolic
    // link and report on the file behind it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted))) << c.temporary;
    EXPECT_EQ(read(outside), "keep") << c.temporary;
  }
}

TEST_F(AtomicWrite, AUniqueTemporaryNameLetsA255ByteNameSaveAndLeavesNothingBehind) {
  // 251 + 4 = 255 bytes, the longest name that common Linux file systems take. Adding ".tmp" would
  // make 259, so the unique name must not be built by lengthening the target's.
  const std::string name = std::string(251, 'n') + ".pdf";
  ASSERT_TRUE(atomic_write(root_ / name, "x", TempName::Unique).has_value());
  EXPECT_EQ(read(root_ / name), "x");
  EXPECT_EQ(entries(), (std::set<std::string>{name}));
}

TEST_F(AtomicWrite, BeneathARootNoLinkOnTheWayIsFollowed) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  fs::create_directories(root_ / "data");
  fs::create_directory_symlink(outside, root_ / "data" / "templates");
  // The link lies below the given root, so it must be refused even though it leads to an existing
  // folder that could be written to.
  const auto written =
      atomic_write_beneath(root_ / "data", root_ / "data" / "templates" / "a.zip", "PK");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Could not create " + (root_ / "data" / "templates").string() +
                                 ": Too many levels of symbolic links");
  EXPECT_TRUE(fs::is_empty(outside));
  // The root itself may be a link.
  fs::create_directory_symlink(outside, root_ / "elsewhere");
  // The folder "t" does not exist yet and is created behind the link.
  ASSERT_TRUE(atomic_write_beneath(root_ / "elsewhere", root_ / "elsewhere" / "t" / "a.zip", "PK"));
  EXPECT_EQ(read(outside / "t" / "a.zip"), "PK");
}

}  // namespace
}  // namespace lw
