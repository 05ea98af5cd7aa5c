/*
 * Exercises the template store against real files in a scratch folder, first through its four
 * functions and then through the command dispatcher. The store keeps a template as
 * `templates/<id>.zip` below the data folder, with dated copies under `backups/templates`. Many
 * tests pair an expected error with a look at the disk, because the order of checks matters: a bad
 * id, kind of body, size or signature must be refused before anything is written. The command
 * tests reuse the scratch folder and add a platform that counts lookups, which proves the same
 * order when the data folder has yet to be found.
 */
#include "main/template_store.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/dispatcher.h"
#include "main/task_pool.h"
#include "vault/signed_in_session.h"
#include "vault_test_platform.h"
#include "zip_fixture.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

// The space after `\x04` ends the hex escape. The store goes by the leading `PK`, so this passes
// as a zip although it holds no entries.
const std::string kZip = "PK\x03\x04 zip";

TEST(TemplateId, AcceptsOneToEightyAsciiLettersDigitsDashAndUnderscore) {
  for (const std::string& id :
       Names{"tpl-lx2k9a3f", "my_design-2", "a", "Z9", std::string(80, 'x')}) {
    EXPECT_TRUE(is_valid_template_id(id)) << id;
  }
  // The explicit length 3 keeps the zero byte inside the string; built from the bare literal it
  // would stop at "a", which is a valid id.
  for (const std::string& id :
       Names{"", std::string(81, 'x'), "builtin:classic", "caf\xC3\xA9", "../x", "a/b", "..", "a.b",
        "a b", std::string("a\0b", 3), "x.zip"}) {
    EXPECT_FALSE(is_valid_template_id(id)) << id;
  }
}

// Gives each test its own scratch folder. `data` and `folder` are only paths after setup: tests
// that expect nothing to be written rely on `data` not existing yet.
class TemplateStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/lw-tpl-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    data = root / "data";
    folder = data / "templates";
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of the teardown.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  static void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the caller's next check.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, not a failure, so a comparison with
    // non-empty bytes also proves that the file exists.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static Names names_in(const fs::path& at) {
    Names names;
    std::error_code ec;
    // A missing folder sets `ec` and yields an empty list. Directory order is unspecified, hence
    // the sort before names are compared.
    for (const auto& e : fs::directory_iterator(at, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every file and folder below `at`, relative, sorted: shows that nothing was written.
  static Names tree(const fs::path& at) {
    Names names;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(at, ec)) {
      // Only names are compared, so a file rewritten in place goes unnoticed here; tests that care
      // about content also call `get`.
      names.push_back(fs::relative(e.path(), at).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root;
  fs::path data;
  fs::path folder;
  vault_testing::VaultTestPlatform platform_;
};

TEST_F(TemplateStoreTest, BadIdsAreRefusedBeforeTheDiskIsTouched) {
  // A zip one level up that "../x" would reach, a protected marker that any disk look would
  // notice first, and nothing else.
  put(data / "x.zip", kZip);
  put(data / "vault.json", "{}");
  const Names before = tree(root);

  // Below `data/templates`, both "../x" and "templates/../../x" lead to `data/x.zip`, the file
  // planted above, so a late id check would find something to read, overwrite or delete.
  for (const std::string& id : Names{"../x", "templates/../../x", std::string(81, 'a'),
                                     "caf\xC3\xA9", "\xD1\x88\xD0\xB0\xD0\xB1", ""}) {
    EXPECT_EQ(read_template(data, id).error(), "Invalid template id.") << id;
    EXPECT_EQ(save_template(platform_, data, id, kZip, "2024-05-06").error(), "Invalid template id.") << id;
    EXPECT_EQ(delete_template(platform_, data, id, "2024-05-06").error(), "Invalid template id.") << id;
  }
  EXPECT_EQ(tree(root), before);
  EXPECT_EQ(get(data / "x.zip"), kZip);

  // Even a data folder that is not a folder at all is never looked at for a bad id.
  const fs::path not_a_folder = root / "file";
  put(not_a_folder, "x");
  // Opening anything below a plain file fails with an error of its own, so getting the id message
  // shows that the id was judged first.
  EXPECT_EQ(read_template(not_a_folder, "../file").error(), "Invalid template id.");
}

TEST_F(TemplateStoreTest, EightyCharacterIdsAreStoredListedAndRead) {
  const std::string id80(80, 'q');
  ASSERT_TRUE(save_template(platform_, data, id80, kZip, "2024-05-06"));
  EXPECT_EQ(list_templates(data).value(), Names{id80});
  EXPECT_EQ(read_template(data, id80).value(), kZip);
  EXPECT_EQ(save_template(platform_, data, std::string(81, 'q'), kZip, "").error(), "Invalid template id.");
}

TEST_F(TemplateStoreTest, SizeLimitIsFiftyMebibytesExactly) {
  std::string zip(kMaxTemplateZipBytes, 'z');
  // Only the first two bytes are made to look like a zip; the rest stays filler, since this test
  // is about length alone.
  zip[0] = 'P', zip[1] = 'K';
  ASSERT_TRUE(save_template(platform_, data, "big", zip, ""));
  EXPECT_EQ(fs::file_size(folder / "big.zip"), 52428800u);

  // One more byte makes 52,428,801, the smallest size that is refused.
  zip.push_back('z');
  EXPECT_EQ(save_template(platform_, data, "bigger", zip, "").error(), "The template is larger than 50 MB.");
  EXPECT_FALSE(fs::exists(folder / "bigger.zip"));
  // The size is checked before the zip signature.
  zip[0] = 'x';
  EXPECT_EQ(save_template(platform_, data, "bigger", zip, "").error(), "The template is larger than 50 MB.");
}

TEST_F(TemplateStoreTest, AZipPastTheEntryOrUnpackedCapsIsRefusedFromItsDirectory) {
  using testing::ZipFixtureEntry;
  const ZipFixtureEntry manifest("template.json", R"({"name":"T","entry":"invoice.html"})");
  // At the caps: 5,000 entries, and files that unpack to exactly 50 MiB.
  std::vector<ZipFixtureEntry> entries{manifest};
  // The manifest is entry 1 and the loop adds 4,999 more, giving exactly 5,000. The entry
  // "assets/5000" added later is number 5,001.
  for (int i = 1; i < 5000; ++i) entries.emplace_back("assets/" + std::to_string(i), "");
  ASSERT_TRUE(save_template(platform_, data, "many", testing::make_zip(entries), ""));
  // The manifest counts towards the unpacked total, so its size is taken off to land exactly on
  // the cap.
  const std::uint64_t rest = kMaxTemplateUnpackedBytes - manifest.data.size();
  ASSERT_TRUE(save_template(platform_, data, "full",
                            testing::make_zip({manifest, {"assets/a.bin", std::string(rest, '\0'), true}}), ""));
  // One past either, however small the file: refused with the store's sentence, nothing written.
  entries.emplace_back("assets/5000", "");
  EXPECT_EQ(save_template(platform_, data, "more", testing::make_zip(entries), "").error(),
            "The zip holds too many files to be a template.");
  const std::string slow = testing::make_zip({manifest, {"assets/a.bin", std::string(rest + 1, '\0'), true}});
  // The archive must stay far below the 50 MiB limit on the zip itself, or the refusal could come
  // from that check instead of from the unpacked size.
  ASSERT_LT(slow.size(), 1u << 20);
  EXPECT_EQ(save_template(platform_, data, "slow", slow, "").error(),
            "The files in the zip are too large once unpacked.");
  EXPECT_EQ(list_templates(data).value(), (Names{"full", "many"}));
}

TEST_F(TemplateStoreTest, OnlyZipBytesAreStored) {
  // "PX" shares only the first byte and "pk" differs only in case: both signature bytes must match
  // exactly.
  for (const std::string body : {"", "P", "PX", "hello, world", "pk\x03\x04"}) {
    EXPECT_EQ(save_template(platform_, data, "t", body, "").error(), "That is not a zip file.") << body;
  }
  EXPECT_FALSE(fs::exists(data));
  // With no entries to read, a bare "PK" also gets past the caps on entry count and unpacked size.
  EXPECT_TRUE(save_template(platform_, data, "t", "PK", ""));  // nothing more of the zip is checked
}

TEST_F(TemplateStoreTest, ListsOnlyWhatReadTemplateCanOpen) {
  EXPECT_EQ(list_templates(data).value(), Names{});  // no folder yet

  // Only "a" and "ok_1" qualify. The others fail on the extension, which is case-sensitive and
  // must come last, or on a stem that is not a valid id: a space, a non-ASCII letter, 81
  // characters or nothing.
  for (const std::string& name :
       Names{"a.zip", "b.ZIP", "c.zip.tmp", "x y.zip", "ok_1.zip", "caf\xC3\xA9.zip",
        std::string(81, 'n') + ".zip", ".zip", "e.Zip", "notes.txt"}) {
    put(folder / name, kZip);
  }
  fs::create_directories(folder / "dir.zip");  // a folder is not a template
  // The first argument is the target, which does not exist, so the link has a valid name but
  // nothing to open.
  fs::create_symlink(folder / "gone", folder / "dangling.zip");

  const Names ids = list_templates(data).value();
  EXPECT_EQ(ids, (Names{"a", "ok_1"}));
  for (const auto& id : ids) EXPECT_EQ(read_template(data, id).value(), kZip) << id;
}

TEST_F(TemplateStoreTest, ListsInByteOrder) {
  // By byte value digits come before capitals, capitals before small letters, and '-' before '_'.
  // "10" precedes "9" because '1' is less than '9'. Having both "b" and "B" needs a case-sensitive
  // file system.
  for (const std::string id : {"b", "B", "a-1", "a_1", "A", "10", "9"}) {
    ASSERT_TRUE(save_template(platform_, data, id, kZip, ""));
  }
  EXPECT_EQ(list_templates(data).value(), (Names{"10", "9", "A", "B", "a-1", "a_1", "b"}));
}

TEST_F(TemplateStoreTest, UnreadableFolderAndMissingTemplateNameThePath) {
  // A missing folder lists as empty, but a file in its place is an error, so a damaged data folder
  // is not mistaken for one without templates.
  put(folder, "a file where the folder belongs");
  EXPECT_EQ(list_templates(data).error(),
            "Could not read " + folder.string() + ": Not a directory");

  fs::remove(folder);
  EXPECT_EQ(read_template(data, "missing").error(),
            "Could not read " + (folder / "missing.zip").string() + ": No such file or directory");
}

TEST_F(TemplateStoreTest, OneBackupPerDayHoldingTheFirstState) {
  ASSERT_TRUE(save_template(platform_, data, "t", "PK v1", "2024-05-06"));
  EXPECT_FALSE(fs::exists(data / "backups"));  // nothing existed to back up

  // This save copies v1 to the day's backup before replacing it. The next one finds that backup
  // already there and leaves it, so v2 is never backed up.
  ASSERT_TRUE(save_template(platform_, data, "t", "PK v2", "2024-05-06"));
  ASSERT_TRUE(save_template(platform_, data, "t", "PK v3", "2024-05-06"));
  const fs::path backups = data / "backups" / "templates";
  EXPECT_EQ(names_in(backups), Names{"t-2024-05-06.zip"});
  EXPECT_EQ(get(backups / "t-2024-05-06.zip"), "PK v1");

  // The next day keeps its own first state; a day written with slashes keeps its digits.
  ASSERT_TRUE(save_template(platform_, data, "t", "PK v4", "2024/05/07"));
  EXPECT_EQ(names_in(backups), (Names{"t-2024-05-06.zip", "t-20240507.zip"}));
  // The backup holds what was on disk when the day's first save began, which is v3, and not the v4
  // being written.
  EXPECT_EQ(get(backups / "t-20240507.zip"), "PK v3");

  // No day, or no digits in it: no backup.
  ASSERT_TRUE(save_template(platform_, data, "t", "PK v5", ""));
  ASSERT_TRUE(save_template(platform_, data, "t", "PK v6", "today"));
  EXPECT_EQ(names_in(backups).size(), 2u);
  EXPECT_EQ(get(folder / "t.zip"), "PK v6");
}

TEST_F(TemplateStoreTest, ReplacementIsAtomic) {
  ASSERT_TRUE(save_template(platform_, data, "t", "PK old", ""));
  ASSERT_TRUE(save_template(platform_, data, "t", "PK new", ""));
  EXPECT_EQ(names_in(folder), Names{"t.zip"});  // no temporary file left

  // A folder standing on the temporary name: the write fails, the old zip stays whole.
  fs::create_directories(folder / "t.zip.tmp");
  // New bytes go to `t.zip.tmp` first and are then renamed over `t.zip`, so a failure at the first
  // step cannot damage the old zip.
  EXPECT_EQ(save_template(platform_, data, "t", "PK newer", "").error(),
            "Could not write " + (folder / "t.zip.tmp").string() + ": Is a directory");
  EXPECT_EQ(get(folder / "t.zip"), "PK new");
  fs::remove(folder / "t.zip.tmp");

  // A folder standing on the zip's name: the rename fails and names the zip.
  fs::create_directories(folder / "u.zip" / "inner");
  const auto saved = save_template(platform_, data, "u", "PK u", "");
  ASSERT_FALSE(saved);
  // Only the start is compared, leaving the system's own wording of the reason open.
  EXPECT_TRUE(saved.error().starts_with("Could not write " + (folder / "u.zip").string() + ": "))
      << saved.error();
  EXPECT_TRUE(fs::exists(folder / "u.zip" / "inner"));
}

TEST_F(TemplateStoreTest, AFileWhereTheTemplatesFolderMustGoIsACouldNotCreate) {
  put(data / "templates", "not a folder");
  const auto saved = save_template(platform_, data, "t", kZip, "");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("Could not create " + folder.string() + ": "))
      << saved.error();
}

TEST_F(TemplateStoreTest, DeleteBacksUpRemovesAndForgivesAMissingFile) {
  EXPECT_TRUE(delete_template(platform_, data, "never-saved", "2024-05-06"));
  EXPECT_FALSE(fs::exists(data));

  ASSERT_TRUE(save_template(platform_, data, "t", "PK last", ""));
  // The zip was saved without a day and has no backup yet, so the delete itself must make one
  // before removing the file.
  ASSERT_TRUE(delete_template(platform_, data, "t", "2024-05-06"));
  EXPECT_FALSE(fs::exists(folder / "t.zip"));
  EXPECT_EQ(get(data / "backups" / "templates" / "t-2024-05-06.zip"), "PK last");
  EXPECT_EQ(list_templates(data).value(), Names{});

  // A folder standing under the template's name is reported, not removed.
  fs::create_directories(folder / "d.zip" / "keep");
  // The empty day rules out a backup, so the error can only come from the removal. The inner
  // folder keeps `d.zip` non-empty, which a plain remove refuses.
  const auto deleted = delete_template(platform_, data, "d", "");
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(deleted.error().starts_with("Could not delete " + (folder / "d.zip").string() + ": "))
      << deleted.error();
  EXPECT_TRUE(fs::exists(folder / "d.zip" / "keep"));
}

TEST_F(TemplateStoreTest, AProtectedFolderIsNeverTreatedAsAPlainOne) {
  // Saved before the marker exists, as the same call would be refused afterwards.
  ASSERT_TRUE(save_template(platform_, data, "t", kZip, ""));
  put(data / "vault.json", "{}");
  const Names before = tree(data);

  // With nobody signed in the protected branch answers, and the zip is left alone.
  (void)lock_session().take();
  // The save offers different bytes and a valid day, so a wrongly accepted call would show up as a
  // changed zip or a new backup.
  for (const auto& answer : {list_templates(data).error(), read_template(data, "t").error(),
                             save_template(platform_, data, "t", "PK new", "2024-05-06").error(),
                             delete_template(platform_, data, "t", "2024-05-06").error()}) {
    EXPECT_EQ(answer, "locked: sign in first.");
  }
  EXPECT_EQ(tree(data), before);
  EXPECT_EQ(get(folder / "t.zip"), kZip);
}

// The application's folder is root/app with a pointer to the data folder; every look for
// the data folder starts by asking for the executable's path, so that count shows whether
// a command went near the disk.
struct CountingPlatform : Platform {
  fs::path exe;
  // A plain int is enough because the commands tested here answer inline, on the calling thread.
  int looks = 0;

  fs::path executable_path() override {
    ++looks;
    return exe;
  }
  std::optional<std::string> env(const std::string&) override {
    // Returning nothing keeps the environment of the machine running the tests from steering the
    // search for the data folder.
    ++looks;
    return std::nullopt;
  }
  std::int64_t unix_time() override { return 0; }
  std::expected<void, std::string> random_bytes(std::span<std::uint8_t>) override { return {}; }
  std::expected<void, std::string> open_path(const fs::path&, bool) override { return {}; }
  std::expected<void, std::string> open_uri(const std::string&) override { return {}; }
  MemoryInfo memory() override { return {}; }
  unsigned processor_count() override { return 1; }
};

class TemplateCommandsTest : public TemplateStoreTest {
 protected:
  void SetUp() override {
    TemplateStoreTest::SetUp();
    // No such executable is created; only its parent folder matters, as the place where the
    // pointer file is looked for.
    platform.exe = root / "app" / "ledgerwick";
    put(root / "app" / "data-location.txt", data.string());
  }
  void TearDown() override {
    // The pool stops before the scratch folder is removed, so no job can still be using the files.
    pool.shutdown();
    TemplateStoreTest::TearDown();
  }

  CommandResult call(CommandCall c) {
    std::optional<CommandResult> answer;
    // The callback holds a reference to the local `answer`, which is valid only because these
    // commands answer before dispatch returns.
    EXPECT_TRUE(
        dispatch_command(ctx, std::move(c), [&](CommandResult r) { answer = std::move(r); }));
    EXPECT_TRUE(answer.has_value()) << "an inline command answers before dispatch returns";
    // EXPECT does not end the function, so the fallback avoids reading an empty optional.
    return answer ? std::move(*answer) : std::unexpected("no answer");
  }
  CommandResult json(const std::string& name, const Json& args) {
    return call(CommandCall{name, CommandCall::Body::Json, args.dump(), {}});
  }
  CommandResult upload(const std::string& body, std::map<std::string, std::string> headers) {
    return call(CommandCall{"save_template", CommandCall::Body::Raw, body, std::move(headers)});
  }

  CountingPlatform platform;
  TaskPool pool{1};
  // Members are initialised in declaration order, so `ctx` must stay below the `platform` and
  // `pool` it is built from.
  CommandContext ctx{platform, pool};
};

TEST_F(TemplateCommandsTest, BadIdsAnswerBeforeTheDataFolderIsLookedFor) {
  const std::string too_big(kMaxTemplateZipBytes + 1, 'P');
  // Several calls carry a second fault, such as an oversized or JSON body, to show that the id is
  // judged first. "..%2Fx" is invalid whether or not the header is percent-decoded.
  const std::vector<CommandResult> answers = {
      json("read_template", {{"id", "../x"}}),
      json("read_template", {{"id", "caf\xC3\xA9"}}),
      json("delete_template", {{"id", std::string(81, 'd')}, {"day", "2024-05-06"}}),
      upload(kZip, {{"x-template-id", "..%2Fx"}}),
      upload(kZip, {}),  // no id header counts as the empty id
      upload(too_big, {{"x-template-id", std::string(81, 's')}}),  // id before size
      call(CommandCall{"save_template", CommandCall::Body::Json, "{}", {{"x-template-id", "a b"}}}),
  };
  for (const auto& answer : answers) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Invalid template id.");
  }
  EXPECT_EQ(platform.looks, 0);
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(TemplateCommandsTest, UploadChecksComeInOrderBeforeTheDisk) {
  const auto json_body =
      call(CommandCall{"save_template", CommandCall::Body::Json, "{}", {{"x-template-id", "t"}}});
  EXPECT_EQ(json_body.error(), "Expected file contents.");
  // This body is too large and also lacks the signature; the size message shows which check comes
  // first.
  EXPECT_EQ(upload(std::string(kMaxTemplateZipBytes + 1, 'x'), {{"x-template-id", "t"}}).error(),
            "The template is larger than 50 MB.");
  EXPECT_EQ(upload("not a zip", {{"x-template-id", "t"}}).error(), "That is not a zip file.");
  EXPECT_EQ(platform.looks, 0);
}

TEST_F(TemplateCommandsTest, SaveListReadDeleteThroughTheDispatcher) {
  auto saved = upload(kZip, {{"x-template-id", "tpl-lx2k9a3f"}, {"x-day", "2024-05-06"}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->json.is_null());
  auto resaved = upload("PK second", {{"x-template-id", "tpl-lx2k9a3f"}, {"x-day", "2024-05-06"}});
  ASSERT_TRUE(resaved) << resaved.error();
  EXPECT_EQ(get(data / "backups" / "templates" / "tpl-lx2k9a3f-2024-05-06.zip"), kZip);

  auto listed = json("list_templates", Json::object());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->json, Json::array({"tpl-lx2k9a3f"}));

  auto read = json("read_template", {{"id", "tpl-lx2k9a3f"}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->kind, Reply::Kind::Bytes);
  EXPECT_EQ(read->bytes, "PK second");

  auto deleted = json("delete_template", {{"id", "tpl-lx2k9a3f"}, {"day", "2024-05-07"}});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(json("list_templates", Json::object())->json, Json::array());
  // The delete falls on a later day than the saves, so it gets a backup of its own beside the
  // earlier one.
  EXPECT_EQ(get(data / "backups" / "templates" / "tpl-lx2k9a3f-2024-05-07.zip"), "PK second");

  // delete_template needs both of its arguments.
  const auto no_day = json("delete_template", {{"id", "tpl-lx2k9a3f"}});
  // The template is already gone, and deleting a missing one succeeds, so this failure shows that
  // arguments are checked before the store is asked.
  ASSERT_FALSE(no_day);
  EXPECT_TRUE(no_day.error().starts_with("invalid args `day` for command `delete_template`"))
      << no_day.error();
}

}  // namespace
}  // namespace lw
