/*
 * Packs small files into a table in memory and checks how AssetStore indexes it and answers for
 * its paths. Packed collects the bytes and entries, table() hands out pointers into them, index()
 * accepts or refuses the whole table, and serve() then answers one path at a time. Since the table
 * points into the Packed it came from, each test keeps that object alive and adds nothing once the
 * table is made. The last test checks the content types without a store.
 */
#include "host/asset_store.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lw {
namespace {

std::string brotli(const std::string& raw) {
  // Sized for the encoder's worst case and a little more, since the whole text is compressed in
  // one call with no second try.
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  // Goes in as the room in `out` and comes back as the number of bytes written, which the resize
  // below cuts to.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const uint8_t*>(raw.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A packed table built the way the asset packer builds one.
struct Packed {
  std::string blob;
  std::vector<AssetEntry> entries;
  std::vector<std::string> paths;

  void add(std::string path, const std::string& raw, bool compress) {
    const std::string stored = compress ? brotli(raw) : raw;
    paths.push_back(std::move(path));
    // The offset is the blob's length before this file is appended, so the entry must be made
    // first: adding "abc" and then "def" gives offsets 0 and 3. The path stays null until table()
    // fills it in.
    entries.push_back({nullptr, blob.size(), stored.size(), raw.size(), compress});
    blob += stored;
  }
  AssetTable table() {
    // Set here and not in add(), because a growing vector moves its strings and a short string
    // keeps its characters inside itself, so an earlier pointer would dangle.
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].path = paths[i].c_str();
    return {entries, reinterpret_cast<const unsigned char*>(blob.data()), blob.size()};
  }
};

TEST(AssetStore, ServesStoredAndCompressedFilesWithTheirTypes) {
  Packed packed;
  // The long run of one letter compresses to far less than its own size, so a body equal to `page`
  // proves it was unpacked.
  const std::string page = "<!doctype html><title>x</title>" + std::string(5000, 'a');
  packed.add("/index.html", page, true);
  packed.add("/templates/classic.zip", std::string("PK\3\4zipbytes"), false);
  packed.add("/fonts/Plus Jakarta.ttf", "font", false);
  packed.add("/empty.txt", "", false);
  auto store = AssetStore::index(packed.table());
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(store->size(), 4u);

  const AssetAnswer html = store->serve("/index.html");
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(html.body, page);

  const AssetAnswer zip = store->serve("/templates/classic.zip");
  EXPECT_EQ(zip.status, 200);
  EXPECT_EQ(zip.content_type, "application/zip");
  EXPECT_EQ(zip.body, std::string("PK\3\4zipbytes"));

  // The path is percent-decoded before the lookup: the table's name holds a plain space.
  EXPECT_EQ(store->serve("/fonts/Plus%20Jakarta.ttf").body, "font");
  // A file of no bytes is still a file, so it answers 200 and not 404.
  EXPECT_EQ(store->serve("/empty.txt").status, 200);
  EXPECT_EQ(store->serve("/empty.txt").body, "");
}

TEST(AssetStore, AnyOtherPathIsNotFound) {
  Packed packed;
  packed.add("/index.html", "x", false);
  auto store = AssetStore::index(packed.table());
  ASSERT_TRUE(store);
  // The lookup is exact: "/" does not stand for the index page, letter case counts, and a missing
  // first slash or an extra last one is not forgiven.
  for (const char* path : {"/", "", "/INDEX.HTML", "/index.html/", "index.html", "/index.htm",
                           "/missing.js"}) {
    const AssetAnswer answer = store->serve(path);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.body, "Not found.") << path;
  }
}

TEST(AssetStore, DamagedStoredBytesAnswer500) {
  Packed packed;
  packed.add("/a.js", std::string(1000, 'x'), true);
  // Spoils the start of the brotli stream. The index still accepts the table, so the damage shows
  // only when the file is served.
  packed.blob[0] = static_cast<char>(0xff);
  packed.blob[1] = static_cast<char>(0xff);
  auto store = AssetStore::index(packed.table());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->serve("/a.js").status, 500);
}

TEST(AssetStore, RefusesATableThatDoesNotHoldTogether) {
  {
    Packed packed;
    // The same path twice would leave it open which bytes to serve.
    packed.add("/a.js", "abc", false);
    packed.add("/a.js", "def", false);
    EXPECT_FALSE(AssetStore::index(packed.table()));
  }
  {
    Packed packed;
    packed.add("no-slash.js", "abc", false);
    EXPECT_FALSE(AssetStore::index(packed.table()));
  }
  {
    Packed packed;
    packed.add("/a.js", "abc", false);
    // The blob holds 3 bytes, so an entry that claims 99 would read past its end.
    packed.entries[0].stored_size = 99;
    EXPECT_FALSE(AssetStore::index(packed.table()));
  }
}

TEST(AssetContentType, ByLowerCasedExtension) {
  // Only the last extension counts ("/grapes.min.css" is CSS), and a point in a folder's name is
  // not one ("/dir.d/noext").
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/engine.js", "text/javascript; charset=utf-8"},
      {"/grapes.min.css", "text/css; charset=utf-8"},
      {"/fonts/fonts.json", "application/json"},
      {"/fonts/Arimo-Regular.ttf", "font/ttf"},
      {"/templates/classic.zip", "application/zip"},
      {"/codemirror.LICENSE", "text/plain; charset=utf-8"},
      {"/fonts/OFL.txt", "text/plain; charset=utf-8"},
      {"/icon.PNG", "image/png"},
      {"/a.svg", "image/svg+xml"},
      {"/README", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
      {"/x.unknown", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(asset_content_type(path), type) << path;
}

}  // namespace
}  // namespace lw
