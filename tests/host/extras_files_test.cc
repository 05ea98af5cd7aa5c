// The extras:// scheme's answers, on a scratch extras folder.
#include "host/extras_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

namespace lw {
namespace {
namespace fs = std::filesystem;

// Gives each test a fresh folder with the extras inside it and secret.txt beside them, so a path
// or link that climbs one level out would find a real file to leak.
class ExtrasFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the folder's real name over the X's; `root` can be
    // set only after that call.
    char pattern[] = "/tmp/lw-extras-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    extras = root / "extras";
    put(extras / "extras.json", R"({"format":"ledgerwick-extras"})");
    put(extras / "templates" / "Modern Blue.zip", "PK zip");
    put(extras / "samples" / "PHOTO.JPG", "jpeg bytes");
    put(extras / "README", "read me");
    put(extras / "notes.md", "# notes");
    put(extras / "a.b" / "file", "dotted folder");
    put(root / "secret.txt", "secret");
  }
  void TearDown() override { fs::remove_all(root); }

  static void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before a test asks for it.
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path root, extras;
};

TEST_F(ExtrasFiles, ServesFilesWithTheirTypeAndTheThreeHeaders) {
  struct Case {
    const char* path;
    const char* type;
    const char* body;
  };
  // The query is cut off before the lookup ("?x=1"), and an empty or "." step further in is passed
  // over, so "//samples/./PHOTO.JPG" finds the photo. In "/a.b/file" the point belongs to the
  // folder, so the file has no extension.
  const Case cases[] = {
      {"/templates/Modern%20Blue.zip", "application/zip", "PK zip"},
      {"/samples/PHOTO.JPG", "image/jpeg", "jpeg bytes"},
      {"/README", "application/octet-stream", "read me"},
      {"/extras.json?x=1", "application/json", R"({"format":"ledgerwick-extras"})"},
      {"//samples/./PHOTO.JPG", "image/jpeg", "jpeg bytes"},
      {"/notes.md", "text/plain; charset=utf-8", "# notes"},
      {"/a.b/file", "application/octet-stream", "dotted folder"},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = serve_extras_file(extras, c.path);
    EXPECT_EQ(answer.status, 200) << c.path;
    EXPECT_EQ(answer.body, c.body) << c.path;
    // The whole list is compared, so a header too many fails as well as one missing.
    EXPECT_EQ(answer.headers, (HeaderList{{"Content-Type", c.type},
                                          {"Access-Control-Allow-Origin", "*"},
                                          {"Cache-Control", "no-cache"}}))
        << c.path;
  }
}

TEST_F(ExtrasFiles, ContentTypes) {
  // Extensions match in any letter case, and a name ending in a point counts as having none.
  // Scripts get no charset here, unlike in asset_content_type.
  const std::pair<const char*, const char*> cases[] = {
      {"m.wasm", "application/wasm"}, {"a.jpeg", "image/jpeg"},  {"a.WebP", "image/webp"},
      {"a.png", "image/png"},         {"a.svg", "image/svg+xml"}, {"a.gif", "image/gif"},
      {"a.TXT", "text/plain; charset=utf-8"}, {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},   {"a.onnx", "application/octet-stream"},
      {"a.", "application/octet-stream"}, {"noext", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(extras_content_type(path), type) << path;
}

TEST_F(ExtrasFiles, RefusedPathsAndMissingFilesAre404) {
  // The first two links lead out of the extras, to a file and to a folder; the third stays inside.
  // A check on the path's text alone could not tell them apart, as none of the names holds "..".
  fs::create_symlink(root / "secret.txt", extras / "outside-link");
  fs::create_symlink(root, extras / "outside-folder");
  fs::create_symlink(extras / "README", extras / "inside-link");
  // Some of these would end at a real file inside the extras and are refused for their form:
  // "/samples/../README" climbs, and "/./README" begins with a point. "/README%00.png" decodes to
  // a name with a NUL, where a C call would stop reading and open README. Folders are not listed,
  // with or without the last slash.
  const char* refused[] = {
      "/%2e%2e/secret.txt", "/../x", "/", "", "/samples", "/samples/", "/missing.png",
      "/outside-link", "/outside-folder/secret.txt", "/samples/%00", "/README%00.png",
      "/.hidden", "/./README", "/samples/../README", "/%2E%2E%2fsecret.txt",
  };
  for (const char* path : refused) {
    const HttpAnswer answer = serve_extras_file(extras, path);
    // One answer for every refusal, so the page cannot tell a forbidden path from a missing file.
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.body, "Not in the extras.") << path;
    EXPECT_EQ(answer.headers, (HeaderList{{"Content-Type", "text/plain"},
                                          {"Access-Control-Allow-Origin", "*"},
                                          {"Cache-Control", "no-cache"}}))
        << path;
  }
  // A link that stays inside the extras is served.
  EXPECT_EQ(serve_extras_file(extras, "/inside-link").body, "read me");

  // No extras at all.
  EXPECT_EQ(serve_extras_file(root / "none", "/extras.json").status, 404);
}

// A big file is handed over open, for WebKit to read in chunks, never read into the body;
// files up to the threshold still come whole. The 3 GiB file is sparse: it takes no disk.
TEST_F(ExtrasFiles, LargeFilesAreHandedOverOpenNotRead) {
  // 3,221,225,472 bytes, past what a signed 32-bit length can hold. The ull suffix matters: 3 <<
  // 30 does not fit an int.
  const std::uint64_t big = 3ull << 30;
  put(extras / "models" / "huge.onnx", "ONNX head");
  // Growing the file keeps its first 9 bytes, and the rest reads as zeros.
  fs::resize_file(extras / "models" / "huge.onnx", big);
  // The two sides of the threshold: a file of exactly kExtrasWholeReadBytes comes in the body, and
  // one byte more is handed over open.
  put(extras / "edge.bin", std::string(kExtrasWholeReadBytes, 'e'));
  put(extras / "past.bin", std::string(kExtrasWholeReadBytes + 1, 'p'));

  ExtrasAnswer huge = serve_extras_file(extras, "/models/huge.onnx");
  EXPECT_EQ(huge.status, 200);
  EXPECT_TRUE(huge.body.empty());
  // Stops the test here when no file was handed over, since the read below needs an open
  // descriptor.
  ASSERT_TRUE(huge.file.valid());
  EXPECT_EQ(huge.file_length, big);
  EXPECT_EQ(huge.headers, (HeaderList{{"Content-Type", "application/octet-stream"},
                                      {"Access-Control-Allow-Origin", "*"},
                                      {"Cache-Control", "no-cache"}}));
  // Room for the 9 letters and no closing NUL, which is why the string below is given its length.
  char head[9] = {};
  ASSERT_EQ(::pread(huge.file.get(), head, sizeof head, 0), 9);
  EXPECT_EQ(std::string(head, 9), "ONNX head");

  const ExtrasAnswer edge = serve_extras_file(extras, "/edge.bin");
  EXPECT_FALSE(edge.file.valid());
  EXPECT_EQ(edge.body.size(), kExtrasWholeReadBytes);

  const ExtrasAnswer past = serve_extras_file(extras, "/past.bin");
  EXPECT_TRUE(past.body.empty());
  ASSERT_TRUE(past.file.valid());
  EXPECT_EQ(past.file_length, kExtrasWholeReadBytes + 1);
}

}  // namespace
}  // namespace lw
