/*
 * Tests of putting a file under a name that may already be in use. add_new_file writes content to
 * a path and move_unless_taken moves an entry between two open folders. Both answer true if they
 * took the name, false if it was taken, and an error otherwise. Each test checks that answer and
 * then the disk.
 */
#include "main/new_file.h"

#include <fcntl.h>

#include <atomic>
#include <thread>

#include "data_folder_fixture.h"
#include "main/beneath.h"

namespace lw {
namespace {
namespace fs = std::filesystem;

class NewFile : public testing::ScratchTest {};

TEST_F(NewFile, ExactlyOneOfManyRacingWritersGetsTheName) {
  const fs::path target = root / "a.pdf";
  std::atomic<int> added{0};
  std::vector<std::string> contents;
  // Each content is over 64 KiB and starts with its own number, so a half-written file or a mix of
  // two writers would match no entry of contents.
  for (int i = 0; i < 16; ++i) contents.push_back("writer " + std::to_string(i) + std::string(1 << 16, 'x'));
  std::vector<std::thread> writers;
  for (const auto& content : contents) {
    writers.emplace_back([&, content] {
      auto r = add_new_file(target, content);
      ASSERT_TRUE(r);
      if (*r) ++added;
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(added.load(), 1);
  const std::string kept = get(target);
  EXPECT_NE(std::find(contents.begin(), contents.end(), kept), contents.end());
  EXPECT_EQ(names_in(root), std::vector<std::string>{"a.pdf"});
}

TEST_F(NewFile, FailuresLeaveNothingBehind) {
  auto r = add_new_file(root / "missing" / "a.pdf", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory);

  r = add_new_file(root / std::string(300, 'n'), "x");  // longer than a file name may be
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::errc::filename_too_long);
  EXPECT_TRUE(names_in(root).empty());
}

TEST_F(NewFile, AMoveNeverReplacesWhateverHasTheName) {
  fs::create_directories(root / "from");
  fs::create_directories(root / "to" / "folder");
  // The link's target does not exist, so a check that follows links would take this name for a
  // free one.
  fs::create_symlink(root / "nowhere", root / "to" / "link");
  put(root / "to" / "taken", "old");
  OwnedFd from(::open((root / "from").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  OwnedFd to(::open((root / "to").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const char* name : {"taken", "folder", "link", "free"}) {
    // A refused move leaves staged where it was and the next round overwrites it. The free name
    // comes last, so its move empties the source folder.
    put(root / "from" / "staged", name);
    auto moved = move_unless_taken(from.get(), "staged", to.get(), name);
    ASSERT_TRUE(moved) << name;
    EXPECT_EQ(*moved, std::string_view(name) == "free") << name;
  }
  EXPECT_EQ(get(root / "to" / "taken"), "old");
  EXPECT_EQ(get(root / "to" / "free"), "free");
  EXPECT_TRUE(fs::is_symlink(root / "to" / "link"));
  EXPECT_TRUE(names_in(root / "from").empty());
  EXPECT_EQ(move_unless_taken(from.get(), "gone", to.get(), "x").error(), ENOENT);
}

}  // namespace
}  // namespace lw
