/*
 * Exercises the media commands on real files, first in a plain folder and then in one protected
 * with passwords. Most tests call the commands directly through the fixture's wrappers and compare
 * the reply with what is on disk: the index, the pictures, the thumbnails, the backups and the
 * activity log. In a protected folder the signed-in session decides what a call may see or change;
 * it is shared by the whole process, so sign_in_as must come before the calls it is meant for. The
 * last test goes through the dispatcher instead.
 */
#include "media/media_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "data_folder_fixture.h"
#include "main/dispatcher.h"
#include "main/task_pool.h"

#include "main/helpers.h"
#include "media/media_id.h"
#include "media/media_paths.h"
#include "media_test_folder.h"
#include "vault/activity_log.h"
#include "vault/protection_setup.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using media_testing::kAdmin;
using media_testing::kEditor;
using media_testing::kNoMediaEditor;
using media_testing::kViewer;
using media_testing::MediaFolderTest;
using media_testing::png;

constexpr const char* kLocked = "locked: sign in first.";
constexpr const char* kViewOnly = "You can view the media library, not change it.";
constexpr const char* kNoRight =
    "You don't have the right to add and change images in the media library.";
constexpr const char* kNeedsProtection =
    "Private images need a data folder protected with passwords.";

// The name is left empty because the commands are called directly and no dispatcher has to find
// them.
CommandCall raw_call(std::string body, std::map<std::string, std::string> headers = {}) {
  CommandCall call;
  call.body_kind = CommandCall::Body::Raw;
  call.body = std::move(body);
  call.headers = std::move(headers);
  return call;
}

// Wraps each command with the fixture's platform and folder and a fixed day, so backup names are
// known in advance. The wrappers that return a CommandResult suit tests of refusals; the others
// unwrap the reply.
class MediaCommands : public MediaFolderTest {
 protected:
  CommandResult add(const std::string& bytes, const Json& info = Json::object(),
                    const std::string& day = "2024-05-01") {
    return media_add(platform_, folder_.path,
                     raw_call(bytes, {{"x-info", info.dump()}, {"x-day", day}}));
  }
  // For adds that should succeed. A failure is reported with the command's message, and the caller
  // gets a null value.
  Json added(const std::string& bytes, const Json& info = Json::object()) {
    auto reply = add(bytes, info);
    EXPECT_TRUE(reply.has_value()) << (reply ? "" : reply.error());
    return reply ? reply->json : Json();
  }
  CommandResult update(const std::string& id, const Json& patch) {
    return media_update(platform_, folder_.path, id, patch, "2024-05-01");
  }
  CommandResult remove(const std::string& id) {
    return media_delete(platform_, folder_.path, id, "2024-05-01");
  }
  CommandResult put_thumb(const std::string& id, const std::string& bytes) {
    return media_thumb_put(platform_, folder_.path, raw_call(bytes, {{"x-id", id}}));
  }
  std::string thumb(const std::string& id) { return media_thumb(folder_.path, id).value().bytes; }
  Json listed() { return media_list(folder_.path).value().json; }
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    const Json list = listed();
    for (const Json& image : list["images"]) ids.push_back(image["id"]);
    return ids;
  }
  Json stored_index() { return Json::parse(folder_.get("media/library.json")); }

  // The activity entries written so far, as {action, target, detail, user id}.
  std::vector<Json> activity() {
    // The log is checked with the vault's keys before its entries are used, so each test that
    // reads it also proves it intact. This needs a protected folder.
    const Json log = check_activity_log(folder_.get("log/audit.log"), vault_->keys);
    EXPECT_EQ(log["ok"], true) << log.dump();
    std::vector<Json> entries;
    for (const Json& entry : log["entries"]) {
      // Only these members are kept, so that entries can be compared whole with expected values.
      entries.push_back(Json{{"action", entry["action"]},
                             {"target", entry["target"]},
                             {"detail", entry["detail"]},
                             {"user", entry["user"]["id"]}});
    }
    return entries;
  }
};

// ---- a plain folder ----------------------------------------------------------------------

TEST_F(MediaCommands, AddingKeepsOneRecordPerPicture) {
  // The id follows from the picture's bytes and its owner, with no owner for a shared image. Tests
  // can therefore work out the id they expect.
  const std::string from = make_media_id(png("original"), std::nullopt);
  // The name is to be trimmed. The tags are trimmed, put in lower case and freed of duplicates, so
  // "Brand" and "brand " become one. The unknown member `extra` must not reach the record.
  const Json info{{"name", "  Logo \n"}, {"tags", {"Brand", "brand ", "Blue"}}, {"w", 120},
                  {"h", 80.0}, {"from", from}, {"extra", true}};
  const Json record = added(png("logo"), info);
  const std::string id = make_media_id(png("logo"), std::nullopt);
  EXPECT_EQ(record["id"], id);
  EXPECT_EQ(record["name"], "Logo");
  EXPECT_EQ(record["tags"], Json({"brand", "blue"}));
  EXPECT_EQ(record["w"], 120);
  EXPECT_EQ(record["h"], 80);
  EXPECT_EQ(record["ext"], "png");
  EXPECT_EQ(record["type"], "image/png");
  EXPECT_EQ(record["size"], png("logo").size());
  EXPECT_EQ(record["from"], from);
  EXPECT_EQ(record["by"], (Json{{"id", ""}, {"name", ""}}));
  EXPECT_EQ(record["private"], false);
  EXPECT_FALSE(record.contains("existed"));
  EXPECT_FALSE(record.contains("extra"));
  EXPECT_GT(record["added"].get<std::int64_t>(), 1'700'000'000);
  EXPECT_EQ(folder_.get("media/" + id + ".png"), png("logo"));

  // Whether an image is private is added to the reply and not stored in the index.
  Json stored = record;
  stored.erase("private");
  EXPECT_EQ(stored_index(), (Json{{"images", {stored}}, {"version", 1}}));

  // The same bytes give the same id, so the first record is returned with `existed` and the new
  // name and tags are ignored.
  const Json again = added(png("logo"), Json{{"name", "Other"}, {"tags", {"x"}}});
  EXPECT_EQ(again["existed"], true);
  EXPECT_EQ(again["name"], "Logo");
  EXPECT_EQ(stored_index()["images"].size(), 1u);

  const Json list = listed();
  EXPECT_EQ(list["canPrivate"], false);
  // This is 10 × 1024 × 1024 bytes, the same limit that media_add enforces.
  EXPECT_EQ(list["max"], 10485760);
  EXPECT_EQ(list["images"], Json::array({record}));
  EXPECT_EQ(media_read(folder_.path, id).value().bytes, png("logo"));
  EXPECT_EQ(media_read(folder_.path, std::string(32, 'f')).error(), "Unknown image.");
  EXPECT_EQ(media_read(folder_.path, "../invoices").error(), "Unknown image.");

  // The second new image of the day keeps the index as it was before it.
  const Json before = stored_index();
  // The first add found no index to keep, so this one makes the day's first copy, holding just the
  // logo. The date in the copy's name comes from the x-day header.
  added(png("second"));
  EXPECT_EQ(Json::parse(folder_.get("backups/media/library-2024-05-01.json")), before);
}

TEST_F(MediaCommands, AddChecksTheBodyInOrder) {
  CommandCall json_call;
  json_call.body = "{}";
  EXPECT_EQ(media_add(platform_, folder_.path, json_call).error(), "Expected file contents.");

  // Growing the string keeps the PNG signature in front, so the file is still recognised at
  // exactly the largest size.
  std::string largest = png("x");
  largest.resize(10'485'760, 'x');
  EXPECT_EQ(added(largest)["size"], 10'485'760);
  // One byte more is refused before the type is looked at.
  EXPECT_EQ(add(std::string(10'485'761, 'x')).error(), "The image is larger than 10 MB.");
  EXPECT_EQ(add("").error(), "The file is empty.");
  EXPECT_EQ(add("just text").error(),
            "That file is not an image the app can use. Use PNG, JPG, SVG, WebP or GIF.");
  EXPECT_EQ(add(png("p"), Json{{"private", true}}).error(), kNeedsProtection);

  // An x-info that is not JSON is an empty one; values of the wrong kind are left out.
  const auto not_json = media_add(platform_, folder_.path,
                                  raw_call(png("a"), {{"x-info", "{name: Logo"}}));
  // Without a usable name the image is called after the first six characters of its id.
  const std::string id = make_media_id(png("a"), std::nullopt);
  EXPECT_EQ(not_json->json["name"], "Image " + id.substr(0, 6));
  EXPECT_EQ(not_json->json["tags"], Json::array());
  EXPECT_EQ(not_json->json["w"], 0);
  EXPECT_EQ(not_json->json["h"], 0);
  // The width of -3 is raised to 0 and the height of 1e9 lowered to 100000. A value of the wrong
  // kind counts as not given, so "yes" does not make the image private. An id in upper case is not
  // accepted as `from`.
  const Json odd = added(png("b"), Json{{"w", -3}, {"h", 1e9}, {"name", 5}, {"private", "yes"},
                                        {"tags", "x"}, {"from", std::string(32, 'A')}});
  EXPECT_EQ(odd["w"], 0);
  EXPECT_EQ(odd["h"], 100000);
  EXPECT_EQ(odd["private"], false);
  EXPECT_EQ(odd["tags"], Json::array());
  EXPECT_FALSE(odd.contains("from"));
  // A fraction is not rounded but counts as no width.
  EXPECT_EQ(added(png("c"), Json{{"w", 2.5}})["w"], 0);
}

// A "billion laughs" SVG is refused before anything is stored; one planted in the library
// by other means stays listed (so it can be deleted) but is never handed out to be drawn.
TEST_F(MediaCommands, SvgsThatDeclareEntitiesAreNeitherAddedNorRead) {
  // Each level repeats the one before ten times, so &lol3; stands for 100 copies of "lol". The
  // text is small, but declaring entities is enough for a refusal.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
      "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
      "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>&lol3;</text></svg>";
  const std::string refused = "That SVG declares entities of its own, which the app does not "
                              "draw. Save it without a DOCTYPE, or use PNG, JPG, WebP or GIF.";
  EXPECT_EQ(add(laughs).error(), refused);
  EXPECT_TRUE(listed()["images"].empty());

  // A DOCTYPE that names a DTD but declares no entities of its own is accepted, and the file is
  // stored byte for byte.
  const std::string plain =
      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\">"
      "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"4\" height=\"4\"/></svg>";
  const Json record = added(plain);
  EXPECT_EQ(record["type"], "image/svg+xml");
  const std::string id = record["id"];
  EXPECT_EQ(media_read(folder_.path, id).value().bytes, plain);

  // The same file swapped for the bomb behind the library's back (as a workspace import of
  // an older copy could bring it in).
  folder_.put(folder_.path / "media" / (id + ".svg"), laughs);
  // The record is still in the index, so the image is listed. The bytes are checked again on
  // reading, which is where it is refused.
  EXPECT_EQ(listed_ids(), std::vector<std::string>{id});
  EXPECT_EQ(media_read(folder_.path, id).error(), refused);
  EXPECT_TRUE(remove(id).has_value());
}

TEST_F(MediaCommands, ThumbnailsAreSmallPicturesOfKnownImages) {
  const std::string id = added(png("pic"))["id"];
  // A known image without a thumbnail gives empty bytes, while an unknown image is an error.
  EXPECT_EQ(thumb(id), "");
  EXPECT_EQ(put_thumb(id, "GIF89a...").error(), "A thumbnail must be PNG, JPG or WebP.");
  EXPECT_EQ(put_thumb(id, "<svg/>").error(), "A thumbnail must be PNG, JPG or WebP.");
  std::string big = png("t");
  // One byte above the limit of 512 × 1024, which is 524288.
  big.resize(524'289, 't');
  EXPECT_EQ(put_thumb(id, big).error(), "A thumbnail must be a small picture.");
  EXPECT_EQ(put_thumb(id, "").error(), "A thumbnail must be a small picture.");
  EXPECT_EQ(put_thumb(std::string(32, 'e'), png("t")).error(), "Unknown image.");
  EXPECT_EQ(put_thumb("", png("t")).error(), "Unknown image.");

  // Cut back to exactly the limit, which is still allowed.
  big.resize(524'288);
  ASSERT_TRUE(put_thumb(id, big).has_value());
  // A second thumbnail replaces the first. The bytes FF D8 FF are the start of a JPEG and are
  // enough for it to be accepted.
  EXPECT_TRUE(put_thumb(id, "\xFF\xD8\xFF small").value().json.is_null());
  EXPECT_EQ(thumb(id), "\xFF\xD8\xFF small");
  EXPECT_EQ(folder_.get("media/thumbs/" + id + ".thumb"), "\xFF\xD8\xFF small");
  // The stored bytes are checked on reading too, so a file that is no picture counts as no
  // thumbnail.
  folder_.put("media/thumbs/" + id + ".thumb", "not a picture");
  EXPECT_EQ(thumb(id), "");
  EXPECT_EQ(media_thumb(folder_.path, std::string(32, 'e')).error(), "Unknown image.");

  fs::remove_all(at("media/thumbs"));
  // A plain file now stands where the folder should be, so the folder can't be made and the
  // command has to report that.
  folder_.put("media/thumbs", "a file");
  EXPECT_TRUE(put_thumb(id, png("t")).error().starts_with("Could not create "));
}

TEST_F(MediaCommands, UpdatingAndDeletingInAPlainFolder) {
  const Json record = added(png("pic"), Json{{"name", "Pic"}});
  const std::string id = record["id"];
  EXPECT_EQ(update(id, Json{{"name", " \t "}}).error(), "Give the image a name.");
  // Private images are sealed for their owner, which a folder without accounts has no means to do.
  EXPECT_EQ(update(id, Json{{"private", true}}).error(), kNeedsProtection);
  EXPECT_EQ(update(std::string(32, 'e'), Json::object()).error(), "Unknown image.");

  const Json renamed = update(id, Json{{"name", "New name"}, {"tags", {"A", "b"}}}).value().json;
  EXPECT_EQ(renamed["name"], "New name");
  EXPECT_EQ(renamed["tags"], Json({"a", "b"}));
  EXPECT_EQ(renamed["id"], id);
  EXPECT_EQ(stored_index()["images"][0]["name"], "New name");
  // Keys the patch does not know, or values of another kind, change nothing.
  for (const Json& patch : {Json{{"colour", 1}}, Json{{"name", 5}, {"tags", "x"}, {"private", 1}},
                            Json("text"), Json{{"private", false}}}) {
    // The whole record is compared, so a patch without effect must leave every member as it was.
    EXPECT_EQ(update(id, patch).value().json, renamed) << patch.dump();
  }

  // Deleting returns the record as it last stood. The picture goes to the backups rather than
  // being lost, and a plain folder gets no activity log.
  const Json removed = remove(id).value().json;
  EXPECT_EQ(removed, renamed);
  EXPECT_EQ(stored_index()["images"], Json::array());
  EXPECT_FALSE(folder_.has("media/" + id + ".png"));
  EXPECT_EQ(folder_.get("backups/media/" + id + ".png"), png("pic"));
  EXPECT_EQ(media_read(folder_.path, id).error(), "Unknown image.");
  EXPECT_EQ(remove(id).error(), "Unknown image.");
  EXPECT_FALSE(folder_.has("log"));
}

TEST_F(MediaCommands, ParallelAddsAllLand) {
  for (const bool protect_it : {false, true}) {
    if (protect_it) {
      // The second round must start without the first round's pictures, or its count would not
      // show what its own adds did.
      fs::remove_all(at("media"));
      protect();
      sign_in_as(kEditor);
    }
    std::vector<std::thread> threads;
    // One slot for each thread, sized before they start, so they can write without a lock. The
    // results are checked after all have been joined.
    std::vector<std::string> failures(20);
    for (int n = 0; n < 20; ++n) {
      threads.emplace_back([&, n] {
        auto reply = add(png("parallel " + std::to_string(n)));
        if (!reply) failures[n] = reply.error();
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    // Each add reads the index, extends it and writes it back. If two adds overlapped, one record
    // would be lost and the count would fall below 20.
    EXPECT_EQ(listed()["images"].size(), 20u) << (protect_it ? "protected" : "plain");
  }
}

// ---- a protected folder ------------------------------------------------------------------

class ProtectedMediaCommands : public MediaCommands {
 protected:
  void SetUp() override {
    MediaCommands::SetUp();
    protect();
  }
};

TEST_F(ProtectedMediaCommands, NobodySignedInReachesNothing) {
  // The locked answer has to come before any other check, so it is the same for an unknown image
  // and gives nothing away. Not even the media folder is created.
  EXPECT_EQ(media_list(folder_.path).error(), kLocked);
  EXPECT_EQ(media_read(folder_.path, std::string(32, 'a')).error(), kLocked);
  EXPECT_EQ(media_thumb(folder_.path, std::string(32, 'a')).error(), kLocked);
  EXPECT_EQ(put_thumb(std::string(32, 'a'), png("t")).error(), kLocked);
  EXPECT_EQ(add(png("x")).error(), kLocked);
  EXPECT_EQ(update(std::string(32, 'a'), Json::object()).error(), kLocked);
  EXPECT_EQ(remove(std::string(32, 'a')).error(), kLocked);
  EXPECT_FALSE(folder_.has("media"));
}

TEST_F(ProtectedMediaCommands, AStaleOrForeignSessionWritesNothing) {
  sign_in_as(kEditor);
  const std::string id = added(png("before"), Json{{"private", true}})["id"];
  // Takes a snapshot of the media folder as relative path and contents, so two of them can be
  // compared whole. The error code makes a missing folder an empty snapshot instead of an
  // exception.
  auto media_files = [](const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder / "media", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file()) {
        std::ifstream in(it->path(), std::ios::binary);
        files[it->path().lexically_relative(folder).string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
      }
    }
    return files;
  };
  const auto before = media_files(folder_.path);

  // The admin replaced the keys in another process: the editor's vault is no longer there.
  vault_->rotate_admin_key();
  vault_->write(folder_.path);
  EXPECT_EQ(add(png("stale"), Json{{"private", true}}).error(), kLocked);
  EXPECT_EQ(media_files(folder_.path), before);
  // A fresh sign-in trusts the new vault (it reseals the key ring, so not under the lock).
  SignedInSession fresh = session_of(kEditor);
  lock_session().install(std::move(fresh));
  // The private image from before the change can still be edited, so it was not lost with the old
  // session.
  EXPECT_EQ(update(id, Json{{"name", "Mine"}}).value().json["name"], "Mine");

  // A session of this folder reaches no other folder, even one holding the same vault.
  media_testing::ScratchFolder other;
  std::filesystem::copy(folder_.path, other.path, std::filesystem::copy_options::recursive |
                                                      std::filesystem::copy_options::overwrite_existing);
  const auto other_before = media_files(other.path);
  for (int step = 0; step < 3; ++step) {
    // Signing in again for each step makes sure that there is a valid session every time, so the
    // refusal is due to the folder and not to an earlier step.
    sign_in_as(kEditor);
    CommandResult refused =
        step == 0   ? media_add(platform_, other.path,
                                raw_call(png("elsewhere"), {{"x-info", "{}"}, {"x-day", "2024-05-01"}}))
        : step == 1 ? media_update(platform_, other.path, id, Json{{"name", "x"}}, "2024-05-01")
                    : media_delete(platform_, other.path, id, "2024-05-01");
    EXPECT_EQ(refused.error(), kLocked) << step;
  }
  EXPECT_EQ(media_files(other.path), other_before);
}

TEST_F(ProtectedMediaCommands, EachRoleMayChangeWhatItsRightsAllow) {
  sign_in_as(kAdmin);
  const Json shared = added(png("shared"), Json{{"name", "Shared"}});
  EXPECT_EQ(shared["by"], (Json{{"id", kAdmin}, {"name", "Ann Admin"}}));
  const std::string id = shared["id"];
  EXPECT_TRUE(folder_.has("media/" + id + ".bin"));
  EXPECT_TRUE(folder_.has("media/library.bin"));
  EXPECT_FALSE(folder_.has("media/" + id + ".png"));
  // The file signature can't be found in the stored file, which shows that the picture is not kept
  // in the clear.
  EXPECT_EQ(folder_.get("media/" + id + ".bin").find("PNG"), std::string::npos);
  EXPECT_EQ(listed()["canPrivate"], true);

  sign_in_as(kNoMediaEditor);
  EXPECT_EQ(add(png("nm shared")).error(), kNoRight);
  // This role lacks the right to the shared library but may still keep private images of its own.
  const Json own = added(png("nm own"), Json{{"private", true}, {"name", "Mine"}});
  EXPECT_EQ(own["private"], true);
  // The owner is part of the id, so a private copy has another id than a shared copy of the same
  // picture.
  EXPECT_EQ(own["id"], make_media_id(png("nm own"), kNoMediaEditor));
  EXPECT_EQ(update(id, Json{{"name", "Renamed"}}).error(), kNoRight);
  EXPECT_EQ(remove(id).error(), kNoRight);
  EXPECT_EQ(update(own["id"].get<std::string>(), Json{{"name", "Still mine"}}).value().json["name"], "Still mine");
  // Sharing needs the right too.
  EXPECT_EQ(update(own["id"].get<std::string>(), Json{{"private", false}}).error(), kNoRight);
  EXPECT_EQ(media_read(folder_.path, id).value().bytes, png("shared"));

  sign_in_as(kViewer);
  EXPECT_EQ(add(png("v")).error(), kViewOnly);
  EXPECT_EQ(add(png("v"), Json{{"private", true}}).error(), kViewOnly);
  // The role is checked before the patch, so even an empty one is refused.
  EXPECT_EQ(update(id, Json::object()).error(), kViewOnly);
  EXPECT_EQ(remove(id).error(), kViewOnly);
  EXPECT_EQ(put_thumb(id, png("t")).error(), "You can only view this data.");
  // Everybody sees the shared library, and only their own private images.
  EXPECT_EQ(listed_ids(), std::vector<std::string>{id});
  // Another user's private image is reported as unknown rather than forbidden, which does not
  // reveal that it exists.
  EXPECT_EQ(media_read(folder_.path, own["id"].get<std::string>()).error(), "Unknown image.");

  sign_in_as(kEditor);
  EXPECT_EQ(listed_ids(), std::vector<std::string>{id});
  EXPECT_EQ(added(png("editor"))["by"]["id"], kEditor);

  sign_in_as(kAdmin);
  const auto entries = activity();
  // The four are the shared add, the private add, the rename of the private image and the editor's
  // add. The refused calls leave no entry.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (Json{{"action", "media.add"}, {"target", "Shared"},
                              {"detail", {{"id", id}, {"private", false}}}, {"user", kAdmin}}));
  // The name of a private image is kept out of the log, which the admin can read: the target is
  // empty and only the id is given.
  EXPECT_EQ(entries[1], (Json{{"action", "media.add"}, {"target", ""},
                              {"detail", {{"id", own["id"]}, {"private", true}}},
                              {"user", kNoMediaEditor}}));
  EXPECT_EQ(entries[2]["action"], "media.edit");
  EXPECT_EQ(entries[2]["target"], "");
  EXPECT_EQ(entries[3]["user"], kEditor);
}

TEST_F(ProtectedMediaCommands, MovingBetweenTheSharedAndAPrivateLibrary) {
  sign_in_as(kEditor);
  const Json shared = added(png("pic"), Json{{"name", "Pic"}});
  const std::string shared_id = shared["id"];
  ASSERT_TRUE(put_thumb(shared_id, png("thumb")).has_value());
  EXPECT_EQ(thumb(shared_id), png("thumb"));

  sign_in_as(kAdmin);
  // The admin may edit the shared image, but it was the editor who added it.
  EXPECT_EQ(update(shared_id, Json{{"private", true}}).error(),
            "Only the person who added an image can make it private.");

  sign_in_as(kEditor);
  const Json mine = update(shared_id, Json{{"private", true}, {"name", "Mine"}}).value().json;
  // Moving an image to the private library changes its id, because the owner now counts towards
  // it. The page has to go on with the id in the reply.
  const std::string own_id = make_media_id(png("pic"), kEditor);
  EXPECT_EQ(mine["id"], own_id);
  EXPECT_EQ(mine["private"], true);
  EXPECT_EQ(mine["name"], "Mine");
  EXPECT_EQ(media_read(folder_.path, shared_id).error(), "Unknown image.");
  EXPECT_EQ(media_read(folder_.path, own_id).value().bytes, png("pic"));
  EXPECT_EQ(listed()["images"], Json::array({mine}));
  EXPECT_TRUE(folder_.has(media_index_path(folder_.path, true, std::string(kEditor))
                              .lexically_relative(folder_.path)));
  // The shared picture leaves a backup behind, but its thumbnail is simply dropped.
  EXPECT_FALSE(folder_.has("media/" + shared_id + ".bin"));
  EXPECT_TRUE(folder_.has("backups/media/" + shared_id + ".bin"));
  EXPECT_FALSE(folder_.has("media/thumbs/" + shared_id + ".bin"));
  EXPECT_EQ(update(own_id, Json{{"private", true}}).value().json["id"], own_id);  // no move

  sign_in_as(kAdmin);
  EXPECT_TRUE(listed()["images"].empty());
  EXPECT_EQ(media_read(folder_.path, own_id).error(), "Unknown image.");

  sign_in_as(kEditor);
  // Sharing removes the owner from the id again, so the image gets back the id it had at first.
  // The name given while it was private stays.
  const Json back = update(own_id, Json{{"private", false}}).value().json;
  EXPECT_EQ(back["id"], shared_id);
  EXPECT_EQ(back["private"], false);
  EXPECT_EQ(back["name"], "Mine");
  const Json again = added(png("pic"), Json{{"private", true}});
  EXPECT_EQ(again["id"], own_id);
  EXPECT_FALSE(again.contains("existed"));  // the private copy had been removed
  // The private copy made just before is still there, so this one is found and not added again.
  const Json twice = added(png("pic"), Json{{"private", true}});
  EXPECT_EQ(twice["existed"], true);
  EXPECT_EQ(remove(own_id).value().json["private"], true);

  sign_in_as(kAdmin);
  std::vector<std::string> summary;
  for (const Json& entry : activity()) {
    summary.push_back(entry["action"].get<std::string>() + " '" +
                      entry["target"].get<std::string>() + "' " +
                      (entry["detail"]["private"] ? "private" : "shared"));
  }
  // The second "media.private" comes from the update that asked for private on an image already
  // private, which moved nothing but was logged. The refused update, the thumbnail and the add
  // that found an existing copy have no entry. A name appears only while the image is shared.
  EXPECT_EQ(summary, (std::vector<std::string>{
                         "media.add 'Pic' shared", "media.private '' private",
                         "media.private '' private", "media.share 'Mine' shared",
                         "media.add '' private", "media.delete '' private"}));
}

TEST_F(ProtectedMediaCommands, AnUnknownPatchKeyStillSavesAndLogsAnEdit) {
  sign_in_as(kAdmin);
  const std::string id = added(png("pic"))["id"];
  const std::string before = folder_.get("media/library.bin");
  // In a protected folder this patch is not skipped: the index is written again and an edit is
  // logged, although the record has not changed.
  EXPECT_EQ(update(id, Json{{"colour", "red"}}).value().json["id"], id);
  EXPECT_NE(folder_.get("media/library.bin"), before);  // sealed afresh
  EXPECT_EQ(activity().back()["action"], "media.edit");
  EXPECT_EQ(activity().back()["target"], "Image " + id.substr(0, 6));
}

TEST_F(ProtectedMediaCommands, ThumbnailsAreSealedForTheImagesOwner) {
  sign_in_as(kEditor);
  const std::string id = added(png("pic"), Json{{"private", true}})["id"];
  ASSERT_TRUE(put_thumb(id, png("small")).has_value());
  EXPECT_FALSE(folder_.has("media/thumbs/" + id + ".thumb"));
  EXPECT_EQ(folder_.get("media/thumbs/" + id + ".bin").find("PNG"), std::string::npos);
  EXPECT_EQ(thumb(id), png("small"));
  // A plain thumbnail is never read in a protected folder; a damaged sealed one is none.
  folder_.put("media/thumbs/" + id + ".thumb", png("plain"));
  // These bytes were never sealed, so opening them fails. The reply is then an empty thumbnail and
  // not an error, and the plain file beside it is not used instead.
  folder_.put("media/thumbs/" + id + ".bin", png("plain"));
  EXPECT_EQ(thumb(id), "");
}

TEST_F(MediaCommands, SwitchingProtectionOnSealsThePlainLibrary) {
  std::vector<std::string> ids;
  for (const char* name : {"one", "two", "three"}) {
    ids.push_back(added(png(name), Json{{"name", name}})["id"]);
  }
  // Made so that the test can show what becomes of a plain thumbnail: it is removed and not
  // sealed.
  ASSERT_TRUE(put_thumb(ids[0], png("thumb")).has_value());

  SetupOptions options;
  options.kdf = vault_testing::kTinyKdf;
  auto switched = switch_protection_on(platform_, folder_.path, "Ann", "long enough", options);
  ASSERT_TRUE(switched.has_value()) << switched.error();
  for (const std::string& id : ids) {
    EXPECT_FALSE(folder_.has("media/" + id + ".png"));
    EXPECT_TRUE(folder_.has("media/" + id + ".bin"));
  }
  EXPECT_FALSE(folder_.has("media/library.json"));
  EXPECT_FALSE(folder_.has("media/thumbs/" + ids[0] + ".thumb"));

  const std::string admin = switched->session.id;
  // The session returned by the switch has to be installed before the folder can be read, as its
  // library is now sealed.
  lock_session().install(std::move(switched->session));
  // The same ids in the same order show that the images were sealed in place and not added anew.
  EXPECT_EQ(listed_ids(), ids);
  EXPECT_EQ(media_read(folder_.path, ids[1]).value().bytes, png("two"));
  EXPECT_EQ(thumb(ids[0]), "");  // made again by the page
  // Added while the folder was plain: nobody is its adder now.
  EXPECT_EQ(update(ids[2], Json{{"private", true}}).error(),
            "Only the person who added an image can make it private.");
  // Editing does not make the admin the adder; the empty id from the plain folder stays.
  EXPECT_EQ(update(ids[2], Json{{"name", "Three"}}).value().json["by"]["id"], "");
}

// The page reaches the commands through the dispatcher, in the data folder found afresh.
class MediaDispatch : public testing::ScratchTest {};

// Follows one image through the commands by name, from adding to deleting, to show that each name
// leads to the right function with its arguments in place.
TEST_F(MediaDispatch, TheTableRowsLeadToTheMediaCommands) {
  fs::create_directories(root / "app");
  platform.exe = root / "app" / "ledgerwick";
  const fs::path data = root / "data";
  // The file beside the app names the data folder, so the commands find it without being given a
  // path.
  put(root / "app" / "data-location.txt", data.string());
  (void)lock_session().take();

  TaskPool tasks(1);
  CommandContext ctx{platform, tasks};
  auto call = [&](std::string name, CommandCall::Body kind, std::string body,
                  std::map<std::string, std::string> headers = {}) {
    // The answer may come from a worker thread, so the test waits for it. Waiting here also keeps
    // the promise alive until the callback has used it.
    std::promise<CommandResult> answer;
    auto answered = answer.get_future();
    EXPECT_TRUE(dispatch_command(ctx, CommandCall{name, kind, body, headers},
                                 [&](CommandResult r) { answer.set_value(std::move(r)); }));
    return answered.get();
  };
  const auto json = CommandCall::Body::Json;
  const auto raw = CommandCall::Body::Raw;

  const Json record =
      call("media_add", raw, png("logo"), {{"x-info", "%7B%22name%22%3A%22Logo%22%7D"}})->json;
  EXPECT_EQ(record["name"], "Logo");
  const std::string id = record["id"];
  EXPECT_TRUE(fs::exists(data / "media" / (id + ".png")));
  EXPECT_EQ(call("media_list", json, "{}")->json["images"].size(), 1u);
  EXPECT_EQ(call("media_read", json, Json{{"id", id}}.dump())->bytes, png("logo"));
  EXPECT_TRUE(call("media_thumb_put", raw, png("t"), {{"x-id", id}})->json.is_null());
  EXPECT_EQ(call("media_thumb", json, Json{{"id", id}}.dump())->bytes, png("t"));
  // An empty day is accepted both here and for deleting.
  const Json patch{{"id", id}, {"patch", {{"name", "Renamed"}}}, {"day", ""}};
  EXPECT_EQ(call("media_update", json, patch.dump())->json["name"], "Renamed");
  EXPECT_EQ(call("media_delete", json, Json{{"id", id}, {"day", ""}}.dump())->json["id"], id);
  // The name is known, so the dispatcher takes the call; it is the command that refuses a body of
  // the wrong kind.
  EXPECT_EQ(call("media_add", json, "{}").error(), "Expected file contents.");
  tasks.shutdown();
}

}  // namespace
}  // namespace lw
