/*
 * Checks the media library from its small helpers up to whole libraries on disk. Table-driven
 * tests feed ids, image bytes, names, tags and paths to functions that need no folder. The store
 * tests then plant files in a scratch folder, call the store through a context, and look at both
 * the answer and what is left on disk. A context without a session works on plain files, one with
 * a session on sealed .bin files, and the conversion tests go from the first form to the second.
 * Failures are compared as full sentences or by their opening words, so rewording a message means
 * changing it here too.
 */
#include "media/media_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "main/helpers.h"
#include "media/clean_text.h"
#include "media/image_type.h"
#include "media/lower_case.h"
#include "media/media_conversion.h"
#include "media/media_id.h"
#include "media/media_paths.h"
#include "media_test_folder.h"
#include "vault/protected_file.h"
#include "vault/vault_document.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using media_testing::kAdmin;
using media_testing::kEditor;
using media_testing::MediaFolderTest;
using media_testing::png;
using vault_testing::ScratchFolder;

// Neither id nor extension is checked here, so a test can build a record that points out of the
// media folder, such as one with the extension "../../invoices.json", and see how the store treats
// it.
Json record_of(const std::string& id, const std::string& ext, const std::string& name = "pic") {
  return Json{{"ext", ext}, {"id", id}, {"name", name}};
}

// ---- ids, types, names and tags ----------------------------------------------------------

TEST(MediaIds, EachOwnerHasItsOwnIdForOnePicture) {
  const std::string bytes = png("logo");
  const std::string shared = make_media_id(bytes, std::nullopt);
  const std::string ann = make_media_id(bytes, "p-00000000000a");
  const std::string bob = make_media_id(bytes, "p-00000000000b");
  // An id is the first 32 of the 64 hex digits of a SHA-256. For the shared library the picture's
  // bytes are hashed alone; for a person "own:p-00000000000a:" goes in front of them, which is why
  // one picture gets three different ids here.
  EXPECT_EQ(shared, hash_sha256_hex(bytes).substr(0, 32));
  EXPECT_EQ(ann, hash_sha256_hex("own:p-00000000000a:" + bytes).substr(0, 32));
  EXPECT_NE(shared, ann);
  EXPECT_NE(ann, bob);
  EXPECT_NE(shared, bob);
  EXPECT_EQ(make_media_id(bytes, std::nullopt), shared);  // the same bytes, the same id

  // These owner keys are the same texts that sealed files are bound to further down, where
  // "shared" or "own:" plus the person's id must match for a file to open.
  EXPECT_EQ(media_owner_key(std::nullopt), "shared");
  EXPECT_EQ(media_owner_key("p-00000000000a"), "own:p-00000000000a");

  // Exactly 32 lower-case hex digits pass. Lengths 31 and 33 fence the count, "g" is the first
  // letter past the hex digits, and the mixed-case entry fails although its length is right.
  const std::pair<std::string, bool> ids[] = {
      {shared, true},
      {std::string(32, '0'), true},
      {"0123456789abcdef0123456789ABCDEF", false},
      {std::string(31, 'a'), false},
      {std::string(33, 'a'), false},
      {std::string(31, 'a') + "g", false},
      {"", false},
  };
  for (const auto& [id, valid] : ids) EXPECT_EQ(is_media_id(id), valid) << id;
}

TEST(MediaIds, OnlyAPrivateLibraryKeyGivesAnOwner) {
  EXPECT_FALSE(own_media_owner(nullptr).has_value());
  SignedInSession session;
  EXPECT_FALSE(own_media_owner(&session).has_value());
  // An owner is the key's name without its "own:" prefix, so this name gives p-00000000000a.
  session.keys.own_key.emplace("own:p-00000000000a", SecretKey());
  EXPECT_EQ(own_media_owner(&session), MediaOwner("p-00000000000a"));
  // The key itself stays and only its name changes, which shows that holding a key is not enough:
  // without the "own:" prefix there is no owner.
  session.keys.own_key->first = "shared";
  EXPECT_FALSE(own_media_owner(&session).has_value());
}

TEST(ImageSniffing, RecognisesTheFiveTypesByTheirFirstBytes) {
  const std::string png8("\x89PNG\r\n\x1A\n", 8);
  // This is "RIFF", four length bytes and "WEBP", 12 bytes in all. The table expects one more byte
  // before it counts as WebP, so these 12 alone give no type.
  const std::string webp12 = "RIFF\x01\x02\x03\x04WEBP";
  const std::string bom = "\xEF\xBB\xBF";
  const std::string far(5000, ' ');
  // Signatures are tried whole and one byte short: 8 and 7 bytes for PNG, 3 and 2 for JPEG, 6 and
  // 5 for GIF, 13 and 12 for WebP. SVG has no signature, so "<svg" is looked for in the first 4096
  // bytes, after byte order marks and white space: 3 + 4089 + 4 is exactly 4096 and still counts.
  // The search minds case, and text that does not start with a tag is no SVG.
  const std::pair<std::string, const char*> cases[] = {
      {png8, "png"},
      {png8.substr(0, 7), nullptr},
      {"\xFF\xD8\xFF", "jpg"},
      {"\xFF\xD8", nullptr},
      {"GIF87a", "gif"},
      {"GIF89a", "gif"},
      {"GIF89", nullptr},
      {webp12, nullptr},
      {webp12 + "V", "webp"},
      {"RIFF\x01\x02\x03\x04WAVEf", nullptr},
      {bom + "  \n\t<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "svg"},
      {bom + bom + "<svg/>", "svg"},
      {"\xE3\x80\x80\xC2\xA0<svg/>", "svg"},  // U+3000 and U+00A0 are white space too
      {"<x>" + far + "<svg/>", nullptr},       // "<svg" only after byte 4096
      {"<x>" + std::string(4089, ' ') + "<svg", "svg"},  // ends exactly at byte 4096
      {"<SVG></SVG>", nullptr},
      {"hello <svg/>", nullptr},
      {"", nullptr},
  };
  for (const auto& [bytes, ext] : cases) {
    const auto type = sniff_image_type(bytes);
    if (ext == nullptr) {
      EXPECT_FALSE(type.has_value()) << bytes.substr(0, 40);
    } else {
      // An assertion that stops the test, because the next line reads through the optional and
      // must not do so when it is empty.
      ASSERT_TRUE(type.has_value()) << bytes.substr(0, 40);
      EXPECT_EQ(type->ext, ext);
    }
  }
  // The MIME type cannot be made from the extension: "jpg" goes with image/jpeg and "svg" with
  // image/svg+xml.
  EXPECT_EQ(sniff_image_type(png8)->mime, "image/png");
  EXPECT_EQ(sniff_image_type("\xFF\xD8\xFF")->mime, "image/jpeg");
  EXPECT_EQ(sniff_image_type("GIF87a")->mime, "image/gif");
  EXPECT_EQ(sniff_image_type(webp12 + "V")->mime, "image/webp");
  EXPECT_EQ(sniff_image_type("<svg/>")->mime, "image/svg+xml");
}

// SVGs that declare entities (or could hide a declaration) are refused; plain ones, and a
// DOCTYPE without an internal subset as drawing programs write it, are not.
TEST(SvgRefusal, EntitiesInternalSubsetsAndUncheckableEncodings) {
  // Entity b stands for ten times a, so the short "&b;" grows to 30 characters. Each further level
  // of this kind would multiply the text again, which is how a small file can fill the memory of a
  // program that expands it.
  const std::string laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n <!ENTITY a \"lol\">\n"
      " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n]>\n<svg>&b;</svg>";
  // This DOCTYPE names a public and a system identifier but has no "[ ]" part, so it cannot
  // declare anything itself and must pass.
  const std::string svg11 =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
      "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  // The entities sentence answers for more than entities: an empty internal subset, one with only
  // an ATTLIST, and a DOCTYPE that never closes get it too, since in the last case a subset cannot
  // be ruled out.
  const char* entities = "That SVG declares entities of its own, which the app does not draw. "
                         "Save it without a DOCTYPE, or use PNG, JPG, WebP or GIF.";
  const char* encoding = "That SVG is written in a text encoding the app cannot check. Save it "
                         "as UTF-8, or use PNG, JPG, WebP or GIF.";
  // A "[" counts only inside the DOCTYPE and outside its quoted literals, so "a[b].dtd" and "[1]"
  // in the drawing's text pass. The search for declarations works on bytes, which holds for
  // encodings that keep ASCII as it is, like ISO-8859-1 and Windows-1252. In UTF-7 "+ADw-" means
  // "<", so "<!ENTITY" would never show up as such. An empty or unquoted encoding name is refused
  // as well.
  const std::pair<std::string, const char*> cases[] = {
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>", nullptr},
      {svg11, nullptr},
      {"<!doctype svg><svg/>", nullptr},
      {"<!DOCTYPE svg SYSTEM \"a[b].dtd\"><svg/>", nullptr},  // "[" inside a literal
      {"<svg><text>[1] &amp; a &lt;b&gt;</text></svg>", nullptr},
      {"<?xml version='1.0' encoding='iso-8859-1'?><svg/>", nullptr},
      {"<?xml version=\"1.0\" encoding = \"Windows-1252\"?><svg/>", nullptr},
      {laughs, entities},
      {"<!DOCTYPE svg [ ]><svg/>", entities},                  // an empty subset
      {"<!DOCTYPE svg PUBLIC \"x\" \"y\" [<!ATTLIST svg a CDATA #IMPLIED>]><svg/>", entities},
      {"<!doctype svg [<!entity a 'x'>]><svg/>", entities},    // case does not hide it
      {"<svg/><!ENTITY x 'y'>", entities},                    // anywhere at all
      {"<svg/>" + std::string(8000, ' ') + "<!DOCTYPE svg [", entities},  // past 4096 bytes
      {"<!DOCTYPE svg PUBLIC \"never closed", entities},
      {"<!DOCTYPE svg", entities},
      {"<?xml version=\"1.0\" encoding=\"UTF-7\"?><svg>+ADw-!ENTITY</svg>", encoding},
      {"<?xml version=\"1.0\" encoding=\"utf-16\"?><svg/>", encoding},
      {"<?xml version=\"1.0\" encoding=\"\"?><svg/>", encoding},
      {"<?xml version=\"1.0\" encoding=UTF-8?><svg/>", encoding},
  };
  for (const auto& [bytes, sentence] : cases) {
    const auto refused = svg_refusal(bytes);
    if (sentence == nullptr) {
      EXPECT_FALSE(refused.has_value()) << bytes.substr(0, 80);
    } else {
      ASSERT_TRUE(refused.has_value()) << bytes.substr(0, 80);
      EXPECT_EQ(*refused, sentence) << bytes.substr(0, 80);
    }
  }
}

TEST(CleanText, DropsControlsTrimsAndCutsByCharacters) {
  const std::string a119(119, 'a');
  std::string e130;
  // Each é takes two bytes, so this text has 130 characters in 260 bytes. The expected 240 bytes
  // are 120 whole characters; a limit counted in bytes would keep only 60.
  for (int i = 0; i < 130; ++i) e130 += "\xC3\xA9";  // é
  // Trimming comes before the cut and is not repeated after it: 119 letters, a space and ten more
  // letters are cut to 120 characters, and the space now at the end stays. A newline is a control
  // and vanishes without leaving a space. A byte that is not valid UTF-8 becomes U+FFFD. The
  // literal "a\nb\x1B" is split from "c" because the hex escape would otherwise take the c as
  // another digit.
  const struct {
    std::string text;
    std::string cleaned;
  } cases[] = {
      {"\x01\x02 \t\x7F\xC2\x80\xC2\x9F \n", ""},  // C0, DEL, C1 and spaces only
      {a119 + " " + std::string(10, 'b'), a119 + " "},  // the 120th is a space and stays
      {"  Logo  ", "Logo"},
      {"a\nb\x1B" "c", "abc"},
      {"\xC2\x85x\xC2\xA0\xE3\x80\x80", "x"},  // U+0085 is a control, U+00A0 and U+3000 space
      {e130, e130.substr(0, 240)},
      {"\xFF", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_text(c.text, 120), c.cleaned) << c.text;
  EXPECT_EQ(clean_text("abcdef", 3), "abc");
}

TEST(CleanTags, LowerCasedDistinctAndAtMostTwenty) {
  Json many = Json::array();
  for (int i = 0; i < 25; ++i) many.push_back("tag" + std::to_string(i));
  std::vector<std::string> first20;
  for (int i = 0; i < 20; ++i) first20.push_back("tag" + std::to_string(i));
  // Three spellings of one tag and then t0 to t19. Repeats must go before the limit is counted, so
  // the result is "a" and t0 to t18, twenty in all; counting first would have ended at t16.
  Json repeats = Json::array({"a", "A", " a "});
  for (int i = 0; i < 20; ++i) repeats.push_back("t" + std::to_string(i));

  // Entries that are not strings or are empty are skipped, and a value that is not an array gives
  // no tags. Distinctness is judged after trimming and lower-casing, so "Logo" and "logo " become
  // one tag, in the place of the first. A tag is cut to 40 characters. Greek shows that the
  // mapping looks at neighbours: a sigma ending a word becomes ς (CF 82), elsewhere σ (CF 83).
  const struct {
    Json value;
    std::vector<std::string> tags;
  } cases[] = {
      {Json::array({"Logo", "logo ", 5, "", "Blue"}), {"logo", "blue"}},
      {many, first20},
      {repeats, [] {
         std::vector<std::string> t{"a"};
         for (int i = 0; i < 19; ++i) t.push_back("t" + std::to_string(i));
         return t;
       }()},
      {Json::array({"\xC3\x84RGER", "\xC3\xA4rger"}), {"\xC3\xA4rger"}},  // ÄRGER, ärger
      {Json::array({"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"}), {"\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"}},
      {Json::array({"\xCE\xA3\xCE\x91"}), {"\xCF\x83\xCE\xB1"}},  // ΣΑ: not at a word end
      {Json::array({"\xC4\xB0"}), {"i\xCC\x87"}},                  // İ
      {Json::array({std::string(50, 'X')}), {std::string(40, 'x')}},
      {Json("logo"), {}},
      {Json::object({{"a", "b"}}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_tags(c.value), c.tags) << c.value.dump();
}

TEST(LowerCase, FullMappingWhateverTheLocale) {
  EXPECT_EQ(to_lower_case("ABC xyz 123"), "abc xyz 123");
  EXPECT_EQ(to_lower_case("\xD0\x9C\xD0\x98\xD0\xA0"), "\xD0\xBC\xD0\xB8\xD1\x80");  // МИР
  // Three bytes become two here, and İ in the tag test goes from two to three, so code using this
  // function must not count on the length in bytes staying the same.
  EXPECT_EQ(to_lower_case("\xE1\xBA\x9E"), "\xC3\x9F");                                // ẞ
  EXPECT_EQ(to_lower_case("\xF0\x90\x90\x80"), "\xF0\x90\x90\xA8");  // Deseret, outside the BMP
  // A final sigma also before an apostrophe, a medial one before a letter.
  EXPECT_EQ(to_lower_case("\xCE\x91\xCE\xA3'"), "\xCE\xB1\xCF\x82'");
  // Standing alone, the sigma ends the word but has no letter before it. The final form needs one,
  // so this gives the ordinary σ.
  EXPECT_EQ(to_lower_case("\xCE\xA3"), "\xCF\x83");
}

TEST(MediaPaths, IsMediaFile) {
  const std::string id = std::string(32, 'a');
  // Only names directly under media/ can belong to the library; thumbnails one folder deeper and
  // .tmp names do not. Besides the index names, the part before the extension must be a media id,
  // which is why 32 capital A fail while an id with no extension at all passes.
  const std::pair<std::string, bool> cases[] = {
      {"media/thumbs/" + id + ".thumb", false},
      {"media/thumbs/" + id + ".bin", false},
      {"media/" + id + ".png.tmp", false},
      {"media/library.tmp", false},
      {"media/own-0123456789abcdef.bin", true},
      {"media/" + id + ".bin", true},
      {"media/" + id + ".png", true},
      {"media/" + id, true},
      {"media/library.json", true},
      {"media/library.bin", true},
      {"media/notes.txt", false},
      {"media/" + std::string(32, 'A') + ".png", false},
  };
  for (const auto& [path, belongs] : cases) EXPECT_EQ(is_media_file(path), belongs) << path;
}

TEST(MediaPaths, OnlyACheckedIdAndExtensionBuildAPath) {
  const fs::path folder = "/data";
  const std::string id(32, 'c');
  // A plain file keeps its type as the extension, while a protected one is called .bin whatever
  // its type, so the type is then known only from the record.
  EXPECT_EQ(media_file_path(folder, false, record_of(id, "svg")), folder / "media" / (id + ".svg"));
  EXPECT_EQ(media_file_path(folder, true, record_of(id, "svg")), folder / "media" / (id + ".bin"));
  // The id with "../../" is 6 + 26 = 32 characters long, so a check of the length alone would let
  // it through. The last two are no records at all and must give no path instead of failing.
  for (const Json& bad : {record_of(id, "../../invoices.json"), record_of(id, "PNG"),
                          record_of("../../" + id.substr(6), "png"), record_of("x", "png"),
                          Json(5), Json::array()}) {
    EXPECT_FALSE(media_file_path(folder, false, bad).has_value()) << bad.dump();
    // The extension is checked for protected files too, although their name does not use it: a
    // record with "PNG" gets no path in either form.
    EXPECT_FALSE(media_file_path(folder, true, bad).has_value()) << bad.dump();
  }
  // The name of a person's index comes from a hash of the bare id, without "own:", cut to 16 hex
  // digits. That matches the "own-0123456789abcdef.bin" form which is_media_file accepts.
  EXPECT_EQ(media_index_path(folder, true, "p-00000000000a"),
            folder / "media" / ("own-" + hash_sha256_hex("p-00000000000a").substr(0, 16) + ".bin"));
  EXPECT_EQ(thumbnail_path(folder, false, id), folder / "media" / "thumbs" / (id + ".thumb"));
  EXPECT_FALSE(thumbnail_path(folder, true, "../x").has_value());
}

// ---- the plain store ---------------------------------------------------------------------

class MediaStore : public MediaFolderTest {};

TEST_F(MediaStore, AnIndexEditedByHandReachesNothingOutsideItsImages) {
  const std::string good = make_media_id(png("good"), std::nullopt);
  const std::string bad = make_media_id(png("bad"), std::nullopt);
  folder_.put("invoices.json", "{\"keep\":true}");
  folder_.put("media/" + good + ".png", png("good"));
  // Four entries, of which one is usable: a bad extension, a bad id, a number instead of a record,
  // and the good one.
  const Json index{{"images", Json::array({record_of(bad, "../../invoices.json"),
                                           record_of("../../invoices", "json"), Json(5),
                                           record_of(good, "png")})},
                   {"version", 1}};
  folder_.put("media/library.json", index.dump());

  const auto listed = list_media_records(plain()).value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].record["id"], good);
  // The id is well formed and stands in the index, yet its record is skipped because of the
  // extension, so looking it up ends like an id that was never there.
  EXPECT_EQ(find_media(plain(), bad).error(), "Unknown image.");
  EXPECT_EQ(read_media_image(plain(), record_of(bad, "../../invoices.json", "x")).error(),
            "The image x is missing from the media folder.");
  // No path can be built from this record, so nothing is deleted and not even the backup folder is
  // created.
  remove_media_file(plain(), record_of(bad, "../../invoices.json"));
  EXPECT_EQ(folder_.get("invoices.json"), "{\"keep\":true}");
  EXPECT_FALSE(folder_.has("backups/media"));
  // Loading keeps every record as stored, so a later save loses nothing.
  EXPECT_EQ(load_media_index(plain(), std::nullopt).value().size(), 4u);
}

TEST_F(MediaStore, APlainFolderHasOnlyTheSharedLibrary) {
  EXPECT_TRUE(load_media_index(plain(), std::nullopt).value().empty());
  // Reading a personal library in a plain folder gives an empty one, so callers need no special
  // case; only saving one is an error.
  EXPECT_TRUE(load_media_index(plain(), "p-00000000000a").value().empty());
  EXPECT_EQ(save_media_index(platform_, plain(), "p-00000000000a", {}, "").error(),
            "Private images need a data folder protected with passwords.");
  folder_.put("media/library.json", "[1,2]");  // JSON without images: empty
  EXPECT_TRUE(load_media_index(plain(), std::nullopt).value().empty());
  // Text that does not parse is an error, unlike valid JSON of another shape. Were a half-written
  // index taken for an empty library, the next save would replace it.
  folder_.put("media/library.json", "{\"images\":");
  EXPECT_EQ(load_media_index(plain(), std::nullopt).error(), "The media library is damaged.");
}

TEST_F(MediaStore, TwoSavesADayKeepTheDaysFirstStateOnce) {
  const std::vector<Json> one{record_of(std::string(32, '1'), "png")};
  const std::vector<Json> two{record_of(std::string(32, '2'), "png")};
  folder_.put("media/library.json", "{\"images\":[],\"version\":1}");
  // The copy is made of what the index held before the save. The second save of the day finds a
  // copy and leaves it; overwriting it would put the first save's state in place of the morning's.
  ASSERT_TRUE(save_media_index(platform_, plain(), std::nullopt, one, "2024-05-01").has_value());
  ASSERT_TRUE(save_media_index(platform_, plain(), std::nullopt, two, "2024-05-01").has_value());
  EXPECT_EQ(folder_.get("backups/media/library-2024-05-01.json"), "{\"images\":[],\"version\":1}");
  EXPECT_EQ(load_media_index(plain(), std::nullopt).value(), two);

  ASSERT_TRUE(save_media_index(platform_, plain(), std::nullopt, one, "").has_value());
  ASSERT_TRUE(save_media_index(platform_, plain(), std::nullopt, one, "??").has_value());
  // A directory iterator equal to the default one is at its end, so false here means that the
  // folder holds something.
  EXPECT_EQ(fs::directory_iterator(at("backups/media")) == fs::directory_iterator(), false);
  std::size_t copies = 0;
  for (const auto& entry : fs::directory_iterator(at("backups/media"))) {
    (void)entry;
    ++copies;
  }
  EXPECT_EQ(copies, 1u);  // no day, no copy
  const Json saved{{"images", one}, {"version", 1}};
  EXPECT_EQ(folder_.get("media/library.json"), saved.dump());
}

TEST_F(MediaStore, RemovingBacksUpOnceAndNeverLosesTheOnlyCopy) {
  const std::string id = make_media_id(png("x"), std::nullopt);
  const Json record = record_of(id, "png");
  ASSERT_TRUE(write_media_file(platform_, plain(), record, std::nullopt, png("x")).has_value());
  folder_.put("media/thumbs/" + id + ".thumb", "t");
  folder_.put("media/thumbs/" + id + ".bin", "t");

  // A file where the backup folder must go: the image stays.
  folder_.put("backups/media", "not a folder");
  // The copy cannot be made because a plain file blocks the folder, and without a copy the image
  // is not deleted. The thumbnails go all the same, in both the .thumb and the .bin form.
  remove_media_file(plain(), record);
  EXPECT_EQ(folder_.get("media/" + id + ".png"), png("x"));
  EXPECT_FALSE(folder_.has("media/thumbs/" + id + ".thumb"));
  EXPECT_FALSE(folder_.has("media/thumbs/" + id + ".bin"));

  // An existing copy is kept as it is; the file goes.
  fs::remove(at("backups/media"));
  folder_.put("backups/media/" + id + ".png", "earlier copy");
  // An existing copy is recognised by its name and not compared with the image, so "earlier copy"
  // survives although its bytes differ.
  remove_media_file(plain(), record);
  EXPECT_FALSE(folder_.has("media/" + id + ".png"));
  EXPECT_EQ(folder_.get("backups/media/" + id + ".png"), "earlier copy");

  ASSERT_TRUE(write_media_file(platform_, plain(), record, std::nullopt, png("x")).has_value());
  // With the earlier copy gone, the image's own bytes have to reach the backup folder before the
  // file is deleted.
  fs::remove(at("backups/media/" + id + ".png"));
  remove_media_file(plain(), record);
  EXPECT_FALSE(folder_.has("media/" + id + ".png"));
  EXPECT_EQ(folder_.get("backups/media/" + id + ".png"), png("x"));
}

TEST_F(MediaStore, NothingIsReadOrWrittenThroughALink) {
  ScratchFolder outside;
  // The index outside is valid and lists one image, so a store that followed the link would return
  // a record and not an error.
  outside.put("library.json", Json{{"images", Json::array({record_of(std::string(32, 'e'), "png")})}}.dump());
  outside.put("image.png", png("outside"));
  const std::string id = make_media_id(png("x"), std::nullopt);
  const Json record = record_of(id, "png", "Pic");

  // Links at the file's own name.
  fs::create_directories(at("media"));
  fs::create_symlink(outside.path / "library.json", at("media/library.json"));
  fs::create_symlink(outside.path / "image.png", at("media/" + id + ".png"));
  // An index that is there but cannot be read is no empty library a save would replace.
  EXPECT_TRUE(load_media_index(plain(), std::nullopt).error().starts_with("Could not read "));
  EXPECT_EQ(read_media_image(plain(), record).error(),
            "The image Pic is missing from the media folder.");
  // Removing a symbolic link takes away the link and not its target, so image.png outside is still
  // there for the check at the end.
  fs::remove(at("media/library.json"));

  // A link standing for the backups folder: no copy, so the file stays.
  fs::remove(at("media/" + id + ".png"));
  ASSERT_TRUE(write_media_file(platform_, plain(), record, std::nullopt, png("x")).has_value());
  fs::create_directories(at("backups"));
  // The copy would land in the outside folder if this link were followed. Refusing it means there
  // is no backup, and so the image must stay as well.
  fs::create_symlink(outside.path, at("backups/media"));
  remove_media_file(plain(), record);
  EXPECT_EQ(folder_.get("media/" + id + ".png"), png("x"));
  EXPECT_FALSE(outside.has(id + ".png"));

  // A hard link planted at the temporary name is not written through.
  fs::remove(at("media/" + id + ".png"));
  outside.put("victim", "keep me");
  // Both names now stand for one file, and a hard link does not look like a link when opened.
  // Writing in place under the temporary name would change "victim" too, so a new file has to be
  // made there.
  fs::create_hard_link(outside.path / "victim", at("media/" + id + ".tmp"));
  ASSERT_TRUE(write_media_file(platform_, plain(), record, std::nullopt, png("x")).has_value());
  EXPECT_EQ(outside.get("victim"), "keep me");
  EXPECT_EQ(folder_.get("media/" + id + ".png"), png("x"));

  // A link standing for the media folder itself.
  fs::remove_all(at("media"));
  // Here the link is a parent folder and the file names below it are ordinary ones, so checking
  // only the last part of a path would not notice it. Reading and both kinds of writing must
  // refuse.
  fs::create_symlink(outside.path, at("media"));
  EXPECT_TRUE(load_media_index(plain(), std::nullopt).error().starts_with("Could not read "));
  EXPECT_TRUE(write_media_file(platform_, plain(), record, std::nullopt, png("x"))
                  .error()
                  .starts_with("Could not create "));
  EXPECT_TRUE(save_media_index(platform_, plain(), std::nullopt, {}, "2024-05-01")
                  .error()
                  .starts_with("Could not create "));
  EXPECT_FALSE(outside.has(id + ".png"));
  EXPECT_EQ(outside.get("image.png"), png("outside"));
}

TEST_F(MediaStore, AKeptIndexAnswersAsAFreshRead) {
  const std::string a(32, 'a');
  const std::string b(32, 'b');
  folder_.put("media/library.json", Json{{"images", Json::array({record_of(a, "png")})}}.dump());
  // This first lookup gives the store the chance to keep the parsed index, which the later lookups
  // must not be answered from once the file has changed.
  EXPECT_EQ(find_media(plain(), a).value().record["id"], a);
  // Rewritten in place with the same length: the modification time still tells.
  std::string text = Json{{"images", Json::array({record_of(b, "png")})}}.dump();
  {
    // Opening for input as well as output keeps the existing file instead of emptying it. The two
    // ids are equally long, so the size does not change either. The block closes the stream, which
    // puts the text on disk before the next lookup.
    std::ofstream out(at("media/library.json"), std::ios::binary | std::ios::in);
    out << text;
  }
  EXPECT_EQ(find_media(plain(), a).error(), "Unknown image.");
  EXPECT_EQ(find_media(plain(), b).value().record["id"], b);
  // Deleting the index has to end what was kept from it too: the library is then empty, and b is
  // unknown again.
  fs::remove(at("media/library.json"));
  EXPECT_EQ(find_media(plain(), b).error(), "Unknown image.");
}

// ---- protected files ---------------------------------------------------------------------

class ProtectedMediaStore : public MediaFolderTest {
 protected:
  // Tests of this fixture start in a protected folder, so they build their context from a person's
  // session instead of using plain().
  void SetUp() override {
    MediaFolderTest::SetUp();
    protect();
  }
};

TEST_F(ProtectedMediaStore, AnIndexSavedOnTwoDaysLeavesOneCopyADay) {
  const SignedInSession admin = session_of(kAdmin);
  // The context points to the session and does not own it, so the session has to outlive it.
  const MediaContext context{folder_.path, &admin};
  const std::vector<Json> one{record_of(std::string(32, '1'), "png")};
  const std::vector<Json> two{record_of(std::string(32, '2'), "png")};
  ASSERT_TRUE(save_media_index(platform_, context, std::nullopt, one, "2024-05-01").has_value());
  EXPECT_FALSE(folder_.has("backups/2024-05-01"));  // nothing to keep before the first save
  const std::string first = folder_.get("media/library.bin");
  ASSERT_TRUE(save_media_index(platform_, context, std::nullopt, two, "2024-05-01").has_value());
  ASSERT_TRUE(save_media_index(platform_, context, std::nullopt, one, "2024-05-01").has_value());
  // Protected copies lie in a folder per day under the index's own name, unlike the plain
  // library-2024-05-01.json. Three saves that day leave the state after the first, which is what
  // the second save found.
  EXPECT_EQ(folder_.get("backups/2024-05-01/library.bin"), first);
  const std::string third = folder_.get("media/library.bin");
  // The first save of a new day keeps what the day before ended with, here the third save's file,
  // byte for byte in its sealed form.
  ASSERT_TRUE(save_media_index(platform_, context, std::nullopt, two, "2024-05-02").has_value());
  EXPECT_EQ(folder_.get("backups/2024-05-02/library.bin"), third);
  EXPECT_EQ(load_media_index(context, std::nullopt).value(), two);
  EXPECT_FALSE(folder_.has("media/library.json"));

  // A person's own index is sealed with their own key; another person cannot open it.
  const SignedInSession editor = session_of(kEditor);
  const MediaContext editor_context{folder_.path, &editor};
  ASSERT_TRUE(save_media_index(platform_, editor_context, kEditor, one, "").has_value());
  EXPECT_EQ(load_media_index(editor_context, kEditor).value(), one);
  // The same lack of a key is worded differently for loading and for saving, so the two sentences
  // must not be merged.
  EXPECT_EQ(load_media_index(context, kEditor).error(),
            "You don't have access to the media library.");
  EXPECT_EQ(save_media_index(platform_, context, kEditor, one, "").error(),
            "You don't have access to that part of the library.");
}

TEST_F(ProtectedMediaStore, DamagedOrUnreadableIndexesAreSentences) {
  const SignedInSession admin = session_of(kAdmin);
  const MediaContext context{folder_.path, &admin};
  folder_.put("media/library.bin", "not an envelope");
  EXPECT_EQ(load_media_index(context, std::nullopt).error(), "The media library is damaged.");
  fs::remove(at("media/library.bin"));
  // A folder under the index's name, and later a link there, cannot be read as a file. That is
  // told apart from a file whose content is wrong, which counts as damaged.
  fs::create_directories(at("media/library.bin"));
  EXPECT_TRUE(load_media_index(context, std::nullopt).error().starts_with("Could not read "));
  fs::remove(at("media/library.bin"));
  ScratchFolder outside;
  outside.put("library.bin", "x");
  fs::create_symlink(outside.path / "library.bin", at("media/library.bin"));
  EXPECT_TRUE(load_media_index(context, std::nullopt).error().starts_with("Could not read "));
}

TEST_F(ProtectedMediaStore, ImagesAreSealedForTheirOwner) {
  SignedInSession editor = session_of(kEditor);
  const MediaContext context{folder_.path, &editor};
  const std::string id = make_media_id(png("mine"), kEditor);
  const Json record = record_of(id, "png", "Mine");
  ASSERT_TRUE(write_media_file(platform_, context, record, kEditor, png("mine")).has_value());
  // A PNG file begins with a signature that spells "PNG", so finding those letters would mean that
  // the picture was stored as it is.
  EXPECT_EQ(folder_.get("media/" + id + ".bin").find("PNG"), std::string::npos);
  EXPECT_EQ(read_media_image(context, record).value(), png("mine"));
  const SignedInSession admin = session_of(kAdmin);
  EXPECT_EQ(read_media_image(MediaContext{folder_.path, &admin}, record).error(),
            "You don't have access to an image.");

  // Valid JSON that lacks the fields of a sealed file is damaged, not a question of access.
  folder_.put("media/" + id + ".bin", "{}");
  EXPECT_EQ(read_media_image(context, record).error(), "An image is damaged.");

  // The context refers to this session, so the change reaches the calls below. Writing needs the
  // signing key in addition to the owner's key.
  editor.keys.signing_key.reset();
  EXPECT_EQ(write_media_file(platform_, context, record, kEditor, png("mine")).error(),
            "You can only view this data.");
  // The signing key is still gone, yet the answer is about access: whether the session holds the
  // owner's key is settled before whether it may sign.
  EXPECT_EQ(write_media_file(platform_, context, record, kAdmin, png("mine")).error(),
            "You don't have access to that part of the library.");
}

TEST_F(ProtectedMediaStore, OpeningAPrivateFileChecksEverything) {
  const SignedInSession editor = session_of(kEditor);
  const std::string owner_key = std::string("own:") + kEditor;
  const SecretKey& own = editor.keys.own_key->second;
  const SigningKeyPair& signer = *vault_->keys.signing_key;
  const std::string id = std::string(32, 'd');
  // Sealing ties the content to its kind, id and owner key, and signs it, so a sealed file cannot
  // be passed off as another one by renaming it.
  const std::string sealed =
      seal_protected_file(platform_, "media", id, owner_key, own, signer, byte_span(png("p")))
          .value();
  const std::vector<PublicKey> trusted{signer.public_key};
  const SigningKeyPair stranger = generate_key_pair(platform_).value();
  const std::vector<PublicKey> untrusted{stranger.public_key};
  const SecretKey other = random_key(platform_).value();

  // The view refers to memory held by the opened result, which is a temporary, so the text is
  // copied into a string within the same statement.
  EXPECT_EQ(std::string(open_private_image(sealed, "media", id, owner_key, trusted, own)
                            .value()
                            .view()),
            png("p"));
  // From here each call differs from the good one in a single argument. A wrong kind, id, owner
  // key or signer counts as a change from outside, while a wrong secret key with the rest in order
  // has a sentence of its own.
  const std::string changed = "A private image was changed outside the app.";
  EXPECT_EQ(open_private_image(sealed, "media-index", id, owner_key, trusted, own).error(), changed);
  EXPECT_EQ(open_private_image(sealed, "media", std::string(32, 'e'), owner_key, trusted, own).error(),
            changed);
  EXPECT_EQ(open_private_image(sealed, "media", id, "own:p-00000000000a", trusted, own).error(),
            changed);
  EXPECT_EQ(open_private_image(sealed, "media", id, owner_key, untrusted, own).error(), changed);
  EXPECT_EQ(open_private_image(sealed, "media", id, owner_key, trusted, other).error(),
            "A private image could not be opened.");
  EXPECT_EQ(open_private_image("{\"sig\":\"??\"}", "media", id, owner_key, trusted, own).error(),
            "An image is damaged.");
}

TEST_F(MediaStore, ConvertingLeavesOutWhatIsGoneOrNotOurs) {
  const std::string kept = make_media_id(png("kept"), std::nullopt);
  const std::string gone = make_media_id(png("gone"), std::nullopt);
  const std::string odd = make_media_id(png("odd"), std::nullopt);
  folder_.put("media/" + kept + ".png", png("kept"));
  folder_.put("media/thumbs/" + kept + ".thumb", "small");
  folder_.put("invoices.json", "{}");
  // One record has no file, one is fine, and one names a file of another part of the program
  // through its extension.
  const Json index{{"images", Json::array({record_of(gone, "png"), record_of(kept, "png"),
                                           record_of(odd, "../../invoices.json")})},
                   {"version", 1}};
  folder_.put("media/library.json", index.dump());

  const SecretKey shared = random_key(platform_).value();
  const SigningKeyPair signer = generate_key_pair(platform_).value();
  const MediaConversion conversion =
      protect_media_library(platform_, folder_.path, shared, signer).value();
  ASSERT_EQ(conversion.images.size(), 1u);
  EXPECT_EQ(conversion.images[0].record, record_of(kept, "png"));
  EXPECT_EQ(conversion.images[0].bytes, png("kept"));
  // These are the plain files whose content now exists in sealed form or is no longer needed. The
  // comparison minds the order: image, index, thumbnail. The file invoices.json must not be
  // listed, as it is no part of the library.
  EXPECT_EQ(conversion.plain_files,
            (std::vector<fs::path>{at("media/" + kept + ".png"), at("media/library.json"),
                                   at("media/thumbs/" + kept + ".thumb")}));
  EXPECT_FALSE(folder_.has("media/" + gone + ".bin"));
  EXPECT_EQ(folder_.get("invoices.json"), "{}");

  const std::vector<PublicKey> trusted{signer.public_key};
  // The shared index is sealed under the kind "media-index" with "shared" as both id and owner
  // key; an image uses "media" and its own id. Opening has to name the same values.
  const auto opened = open_private_image(folder_.get("media/library.bin"), "media-index", "shared",
                                         "shared", trusted, shared);
  ASSERT_TRUE(opened.has_value());
  // Conversion writes an index of only the images it could convert, whereas load_media_index
  // returns unusable records too.
  EXPECT_EQ(Json::parse(opened->view()),
            (Json{{"images", Json::array({record_of(kept, "png")})}, {"version", 1}}));
  EXPECT_EQ(std::string(open_private_image(folder_.get("media/" + kept + ".bin"), "media", kept,
                                           "shared", trusted, shared)
                            .value()
                            .view()),
            png("kept"));
}

TEST_F(MediaStore, NothingToConvertWithoutAPlainLibrary) {
  const SecretKey shared = random_key(platform_).value();
  const SigningKeyPair signer = generate_key_pair(platform_).value();
  const MediaConversion conversion =
      protect_media_library(platform_, folder_.path, shared, signer).value();
  // Having no plain library is a success with nothing in it, and not even an empty media folder is
  // created.
  EXPECT_TRUE(conversion.images.empty());
  EXPECT_TRUE(conversion.plain_files.empty());
  EXPECT_FALSE(folder_.has("media"));

  folder_.put("media/library.json", "{oops");
  // An index that cannot be parsed stops the conversion, since going on as if it were empty would
  // leave its images out without a word.
  EXPECT_EQ(protect_media_library(platform_, folder_.path, shared, signer).error(),
            "The media library is damaged.");
}

}  // namespace
}  // namespace lw
