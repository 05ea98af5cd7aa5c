/*
 * Checks how zip archives are read: which entry names become relative paths, how entries are
 * described, how reads are split and capped, and how false sizes or checksums are reported.
 * Archives come from make_zip, and some have bytes changed afterwards to hold what libzip would
 * not write. Most tests on archives go through open_each_way, so that memory and file must give
 * the same answers.
 */
#include "transfer/zip_reader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "main/beneath.h"
#include "zip_fixture.h"

namespace lw {
namespace {

using testing::make_zip;
using testing::ZipFixtureEntry;

// The archive `bytes` opened from memory and from a file (closed again before use: the
// reader keeps a descriptor of its own), so each test checks both ways in.
std::vector<std::pair<std::string, std::expected<ZipReader, std::string>>> open_each_way(
    const std::string& bytes) {
  // Results are handed back unchecked, since some callers expect opening to fail and look at the
  // error.
  std::vector<std::pair<std::string, std::expected<ZipReader, std::string>>> readers;
  readers.emplace_back("bytes", ZipReader::open_bytes(bytes));
  // A memfd has no path, so there is nothing to delete afterwards.
  OwnedFd file(::memfd_create("zip", MFD_CLOEXEC));
  EXPECT_TRUE(file.valid());
  EXPECT_EQ(write_all_to(file.get(), bytes), 0);
  readers.emplace_back("file", ZipReader::open_file(file.get()));
  return readers;
}

TEST(ZipReader, SafeRelativeNames) {
  // Empty and "." steps are dropped, so "./pkg//a/./b.txt" becomes "pkg/a/b.txt", and a name with
  // nothing left, such as "./", is refused. A ".." step is refused rather than resolved, even in
  // "a/..", which would not climb out. The NUL case passes its length, because the literal alone
  // would end at "a".
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"extras.json", "extras.json"},
      {"pkg/models/m.onnx", "pkg/models/m.onnx"},
      {"./pkg//a/./b.txt", "pkg/a/b.txt"},
      {"..hidden/..x", "..hidden/..x"},  // dots inside a name are plain characters
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a/..", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"a\\..\\x", std::nullopt},
      {"a\\b", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"", std::nullopt},
      {"./", std::nullopt},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(safe_relative_name(name), expected) << name;
}

TEST(ZipReader, EntriesComeInZipOrderWithTheirKinds) {
  const std::string zip = make_zip({
      {"b.txt", "bee"},
      {"folder/", ""},
      {"link", "target", false, S_IFLNK | 0777},
      {"aXb.txt", "named"},
      {"z.bin", std::string(5000, 'z'), true},
  });
  std::string patched = zip;
  // The replacement has the same length, so the offsets stored in the archive stay right, and it
  // changes the name in both the local header and the central directory.
  testing::patch_bytes(patched, "aXb", std::string("a\0b", 3));
  // Pointers let the check on name_has_nul below tell by address which of the two archives it is
  // looking at.
  for (const std::string* bytes : std::vector<const std::string*>{&zip, &patched}) {
    for (auto& [way, reader] : open_each_way(*bytes)) {
      SCOPED_TRACE(way);
      ASSERT_TRUE(reader) << reader.error();
      ASSERT_EQ(reader->entry_count(), 5u);
      std::vector<std::string> names;
      for (std::uint64_t i = 0; i < 5; ++i) names.push_back(reader->entry(i)->name);
      EXPECT_EQ(names[0], "b.txt");
      EXPECT_EQ(names[1], "folder/");
      EXPECT_TRUE(reader->entry(1)->is_folder);
      EXPECT_FALSE(reader->entry(0)->is_folder);
      EXPECT_TRUE(reader->entry(2)->is_symlink);
      EXPECT_FALSE(reader->entry(0)->is_symlink);
      // This is the inflated size, although the entry is stored deflated.
      EXPECT_EQ(reader->entry(4)->size, 5000u);
      // libzip shows a NUL in a name as a space; the reader still sees it.
      EXPECT_EQ(reader->entry(3)->name_has_nul, bytes == &patched) << names[3];
      EXPECT_FALSE(reader->entry(0)->name_has_nul);
      EXPECT_EQ(reader->read_all(4, 1 << 20).value(), std::string(5000, 'z'));
    }
  }
}

TEST(ZipReader, ReadsStreamUnderTheCapAndCheckTheRealSize) {
  const std::string big(3u << 20, '\0');  // three chunks
  const std::string zip = make_zip({{"big.bin", big, true}, {"small.txt", "hello"}});
  auto reader = ZipReader::open_bytes(zip).value();

  std::size_t chunks = 0;
  std::string got;
  // A cap equal to the entry's size is allowed; one byte less, as tried below, is TooLarge.
  ASSERT_TRUE(reader.read(0, big.size(), [&](std::string_view chunk) -> std::expected<void, std::string> {
    ++chunks;
    EXPECT_LE(chunk.size(), 1u << 20);
    got += chunk;
    return {};
  }));
  EXPECT_EQ(got, big);
  // No chunk may exceed 1 MiB, so 3 MiB cannot arrive in fewer than three.
  EXPECT_GE(chunks, 3u);

  EXPECT_EQ(reader.read_all(0, big.size() - 1).error().kind, ZipReadError::Kind::TooLarge);
  EXPECT_EQ(reader.read_all(1, 4).error().kind, ZipReadError::Kind::TooLarge);
  // The cap of 100 is well above the 5 bytes of "hello", so the callback's own error is what stops
  // the read, and its text must come back as the reason.
  const auto refused = reader.read(1, 100, [](std::string_view) -> std::expected<void, std::string> {
    return std::unexpected(std::string("disk full"));
  });
  EXPECT_EQ(refused.error().kind, ZipReadError::Kind::Sink);
  EXPECT_EQ(refused.error().reason, "disk full");
}

TEST(ZipReader, SizeLiesAndBrokenDataAreDamage) {
  const std::string zeros(1u << 20, '\0');
  struct Case {
    const char* what;
    std::function<void(std::string&)> spoil;
  };
  const Case cases[] = {
      // A bomb: 1 MiB of inflated zeros declared as 100 bytes; reading stops past 100.
      {"declared smaller", [](std::string& z) { testing::set_declared_size(z, "bomb.bin", 100); }},
      {"declared larger",
       [](std::string& z) { testing::set_declared_size(z, "bomb.bin", (1u << 20) + 10); }},
      {"crc", [](std::string& z) {
         // The checksum lies 14 bytes into the local header, which starts 30 bytes before the
         // name, and 16 bytes into the central record. Both copies get the same change, so they
         // still agree with each other and the fault shows only against the inflated data.
         const std::size_t central = z.find("PK\x01\x02");
         for (std::size_t at : {z.find("bomb.bin") - 30 + 14, central + 16}) z[at] ^= 0x55;
       }},
  };
  for (const Case& c : cases) {
    std::string zip = make_zip({{"bomb.bin", zeros, true}});
    c.spoil(zip);
    for (auto& [way, reader] : open_each_way(zip)) {
      SCOPED_TRACE(way);
      // The altered archives must still open; the damage comes out when the entry is read.
      ASSERT_TRUE(reader) << c.what << ": " << reader.error();
      std::uint64_t handed_on = 0;
      // The cap of 1 GiB is far above the real and the declared sizes, so TooLarge cannot hide the
      // Damaged result.
      const auto read = reader->read(0, 1u << 30, [&](std::string_view chunk) -> std::expected<void, std::string> {
        handed_on += chunk.size();
        return {};
      });
      ASSERT_FALSE(read) << c.what;
      EXPECT_EQ(read.error().kind, ZipReadError::Kind::Damaged) << c.what;
      EXPECT_FALSE(read.error().reason.empty());
      // The other cases may hand on data before the fault is found, so the limit of 100 bytes is
      // checked for this one alone.
      if (std::string_view(c.what) == "declared smaller") {
        EXPECT_LE(handed_on, 100u);
      }
    }
  }
}

TEST(ZipReader, SomethingElseIsNotOpened) {
  // No bytes at all, an entry signature with no directory behind it, and plain text: each must
  // fail on opening, with a message.
  for (const std::string& bytes : {std::string(), std::string("PK\x03\x04 not really"),
                                  std::string(100, 'x')}) {
    for (auto& [way, reader] : open_each_way(bytes)) {
      ASSERT_FALSE(reader) << way;
      EXPECT_FALSE(reader.error().empty()) << way;
    }
  }
}

}  // namespace
}  // namespace lw
