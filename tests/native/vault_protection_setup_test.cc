/*
 * Switches password protection on for plain scratch folders and checks both outcomes: either the
 * data is encrypted, checked and the plain files are deleted, or the switch fails and the plain
 * files keep their bytes. The fixture calls switch_protection_on or vault_setup with a fake media
 * store whose hooks run in the middle of the switch, so a test can damage a file or let a save
 * arrive at that moment. Results are read back through a real session's keys. The signed-in
 * session and the activity writer are process-wide state, so the fixture resets both around each
 * test. Another test races two processes on one folder.
 */
#include "vault/protection_setup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "main/atomic_write.h"
#include "main/helpers.h"
#include "vault/activity_hook.h"
#include "vault/base64.h"
#include "vault/protected_file.h"
#include "vault/protected_template_file.h"
#include "vault/sign_in.h"
#include "vault/vault_document.h"
#include "vault/visible_workspace.h"
#include "vault_test_platform.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using vault_testing::ScratchFolder;
using vault_testing::VaultTestPlatform;

// Leads the errors of a switch that got past its preparations and was then taken back, with the
// cause after it. Refusals and failed conversions come without it, so the tests that compare whole
// messages also pin down how far the switch had got.
constexpr const char* kNotSwitchedOn = "Protection was not switched on, your data is unchanged: ";
constexpr const char* kPassword = "a long password";

// Ids are deliberately out of order (zeta before alpha, c2 before c1), so a merged workspace can
// come back in another order and has to be compared through comparison_form. Invoice i3 names an
// issuer that has no record, and it must survive the round trip too.
constexpr const char* kWorkspace = R"({"version":2,
  "issuers":[{"id":"zeta","name":"Zeta Ltd"},{"id":"alpha","name":"Alpha GmbH"}],
  "clients":[{"id":"c2","name":"Second"},{"id":"c1","name":"First"}],
  "invoices":[{"id":"i1","issuerId":"zeta","number":"Z-1"},{"id":"i2","issuerId":"alpha","number":"A-1"},
              {"id":"i3","issuerId":"nobody","number":"N-1"}],
  "documents":[{"id":"d1","issuerId":"alpha","title":"Offer"}],
  "persons":[{"id":"p1","issuerId":"zeta","name":"Pat"}],
  "languages":[{"code":"fr"}]})";

// Stands in for the media store: "converts" one image and reads it back, with switches to
// make either step go wrong.
struct FakeMedia : MediaLibraryProtection {
  std::function<void(const fs::path&)> during_protect;  // runs first, e.g. a save arriving
  // When set, protect returns this text as its error, but only after during_protect has run.
  std::optional<std::string> protect_failure;
  std::string read_back_extra;  // appended to what is read back
  std::function<void(const fs::path&)> during_read_back;  // e.g. another vault arriving
  // Gets one entry for each read_back call, so a test can see both how often the check ran and
  // whose session it used.
  std::vector<std::string> read_back_by;

  std::expected<MediaConversion, std::string> protect(Platform&, const fs::path& folder,
                                                      const SecretKey&,
                                                      const SigningKeyPair&) override {
    if (during_protect) during_protect(folder);
    if (protect_failure) return std::unexpected(*protect_failure);
    MediaConversion conversion;
    // Names the plain originals that the switch may delete once its check has passed. The fake
    // itself writes and deletes nothing, so if media/aa.png disappears, the switch removed it.
    conversion.plain_files = {folder / "media" / "library.json", folder / "media" / "aa.png"};
    // These are the bytes fill_plain_folder puts in media/aa.png. read_back returns them unchanged
    // unless read_back_extra is set, so the comparison passes by default.
    conversion.images.push_back({Json{{"id", "aa"}}, "PNG bytes"});
    return conversion;
  }
  std::expected<std::string, std::string> read_back(const fs::path& folder,
                                                    const SignedInSession& session,
                                                    const ConvertedImage& image) override {
    read_back_by.push_back(session.id);
    if (during_read_back) during_read_back(folder);
    return image.bytes + read_back_extra;
  }
};

// Gives each test an empty folder, a fake media store and a list that collects activity entries
// instead of a log file. A test that wants the media store's own conversion sets options_.media to
// nullptr.
class ProtectionSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    // Very low key derivation costs keep the tests quick, since each switch and each sign-in has
    // to derive a key from a password. The first fixture test checks that these values end up in
    // vault.json.
    options_.kdf = KdfParams{8, 1, 1};
    options_.media = &media_;
    (void)lock_session().take();
    // The writer is global and this lambda captures the fixture, so TearDown has to put the
    // previous writer back before the fixture is destroyed. Otherwise a later entry would be
    // written through a dangling pointer.
    previous_writer_ = set_activity_writer(
        [this](const fs::path&, const Json& user, std::string_view action, std::string_view,
               const Json& detail, const PublicKey*) -> std::expected<void, std::string> {
          // Builds entries such as "vault.setup by Ann {}": action, name of the user, then the
          // detail as compact JSON.
          recorded_.push_back(std::string(action) + " by " + get_text_field(user, "name") + " " +
                              detail.dump());
          return {};
        });
  }
  void TearDown() override {
    set_activity_writer(previous_writer_);
    (void)lock_session().take();
  }

  // A plain folder with a workspace, templates, backups of every kind and a media library.
  void fill_plain_folder() {
    folder_.put("invoices.json", kWorkspace);
    folder_.put("invoices.json.tmp", "half a save");
    folder_.put("templates/Classic.zip", "PK classic");
    // The space keeps this name from being a template id, so the switch must leave the file plain,
    // unlike Classic.zip above.
    folder_.put("templates/Old design.zip", "PK old");
    folder_.put("templates/notes.txt", "not a template");
    folder_.put("backups/invoices-2024-05-01.json", "{\"version\":2}");
    folder_.put("backups/readme.txt", "left alone");
    // The upper-case extension checks that backups are found whatever the case, and that the
    // sealed copy keeps the name as it was written.
    folder_.put("backups/templates/Classic-2024-05-01.ZIP", "PK older classic");
    folder_.put("backups/media/library-2024-05-01.json", "[]");
    folder_.put("backups/media/bb.png", "old png");
    folder_.put("backups/before-import-2024-05-01-1200/invoices.json", "{}");
    folder_.put("media/library.json", "[]");
    folder_.put("media/aa.png", "PNG bytes");
  }

  // The default name has spaces around it, so a vault that lists "Ann" shows that the name was
  // trimmed.
  std::expected<ProtectionSwitchedOn, std::string> switch_on(const std::string& name = "  Ann  ",
                                                             const std::string& password = kPassword) {
    return switch_protection_on(platform_, folder_.path, name, password, options_);
  }

  // Every file of the folder with its bytes, to show that a failed switch changed nothing.
  std::map<std::string, std::string> plain_files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.path)) {
      if (!entry.is_regular_file()) continue;
      // Relative paths let two snapshots be compared as maps. vault.json and
      // invoices.json.protecting are not filtered out below, so a failed switch that left either
      // one behind would make the snapshots differ.
      const std::string relative = fs::relative(entry.path(), folder_.path).string();
      // Sealed copies a failed switch left are set aside by the next one.
      const bool sealed = relative.starts_with("data/") || relative.ends_with(".bin") ||
                          relative.starts_with("backups/legacy/") ||
                          relative.starts_with("quarantine/");
      if (!sealed) files[relative] = folder_.get(relative);
    }
    return files;
  }

  VaultTestPlatform platform_;
  ScratchFolder folder_;
  FakeMedia media_;
  SetupOptions options_;
  std::vector<std::string> recorded_;
  ActivityWriter previous_writer_;
};

TEST(ComparisonForm, IgnoresVersionAndRecordOrderOnly) {
  // The two inputs differ in the ways that must not count: one has a version, the clients are in
  // another order, and lists are absent, empty or not a list at all. Sorting by id turns b, a(1),
  // a(2) into a(1), a(2), b, while languages stay z, a because their order is kept.
  const Json a = Json::parse(R"({"version":2,"clients":[{"id":"b"},{"id":"a","n":1},{"id":"a","n":2}],
                                 "languages":[{"code":"z"},{"code":"a"}],"extra":true})");
  const Json b = Json::parse(R"({"clients":[{"id":"a","n":1},{"id":"a","n":2},{"id":"b"}],
                                 "languages":[{"code":"z"},{"code":"a"}],"extra":true,
                                 "issuers":[],"documents":"not a list"})");
  EXPECT_EQ(comparison_form(a), comparison_form(b));
  EXPECT_EQ(comparison_form(a),
            R"({"clients":[{"id":"a","n":1},{"id":"a","n":2},{"id":"b"}],"documents":[],"extra":true,)"
            R"("invoices":[],"issuers":[],"languages":[{"code":"z"},{"code":"a"}],"persons":[]})");
  // Equal ids keep their order; other lists keep theirs.
  const Json swapped = Json::parse(R"({"clients":[{"id":"a","n":2},{"id":"a","n":1},{"id":"b"}],
                                       "languages":[{"code":"z"},{"code":"a"}],"extra":true})");
  EXPECT_NE(comparison_form(a), comparison_form(swapped));
  // An array has none of the expected fields, so it gives the same form as an empty object.
  EXPECT_EQ(comparison_form(Json::array()), comparison_form(Json::object()));
}

TEST(SetupFileLists, RegularFilesByExtensionInAnyCase) {
  ScratchFolder folder;
  folder.put("backups/media/b.PNG", "1");
  folder.put("backups/media/a.png", "2");
  folder.put("backups/media/c.svg", "3");
  folder.put("backups/media/d.json", "4");
  folder.put("backups/media/e.png.tmp", "5");
  folder.put("backups/media/x.txt", "6");
  // A folder and a symbolic link whose names end in .png: neither is a regular file, so neither
  // may be listed. The link's target a.png is listed once, under its own name.
  fs::create_directories(folder.path / "backups/media/folder.png");
  fs::create_symlink(folder.path / "backups/media/a.png", folder.path / "backups/media/link.png");

  const fs::path media = folder.path / "backups/media";
  EXPECT_EQ(files_with_extension(media, "png"),
            (std::vector<fs::path>{media / "a.png", media / "b.PNG"}));
  // The order is by kind first (json, png, svg) and by name within a kind, which is why d.json
  // comes before a.png. x.txt and e.png.tmp match none of the extensions.
  EXPECT_EQ(backup_media_files(folder.path),
            (std::vector<fs::path>{media / "d.json", media / "a.png", media / "b.PNG",
                                   media / "c.svg"}));
  EXPECT_TRUE(files_with_extension(folder.path / "missing", "png").empty());
}

TEST_F(ProtectionSetup, AFolderWithoutDataBecomesProtectedWithAnEmptyWorkspace) {
  options_.media = nullptr;  // the stand-in: nothing to convert here
  auto switched = switch_on();
  ASSERT_TRUE(switched.has_value()) << switched.error();

  const Json vault = read_vault(folder_.path).value();
  EXPECT_EQ(vault["issuers"], Json::array());
  EXPECT_EQ(vault["kdf"], (Json{{"alg", "argon2id"}, {"m", 8}, {"p", 1}, {"t", 1}}));
  EXPECT_EQ(vault["lockMinutes"], 15);
  EXPECT_EQ(vault["created"], 1'700'000'000);
  EXPECT_EQ(vault["adminChain"].size(), 1u);
  EXPECT_EQ(get_text_field(vault, "workspace").size(), 32u);
  ASSERT_EQ(vault["people"].size(), 1u);
  const Json& admin = vault["people"][0];
  EXPECT_EQ(admin["name"], "Ann");
  EXPECT_EQ(admin["role"], "admin");
  EXPECT_EQ(admin["issuers"], "all");
  EXPECT_EQ(admin["mustChange"], false);
  EXPECT_EQ(admin["rights"], role_rights("admin", nullptr));
  EXPECT_TRUE(get_text_field(admin, "id").starts_with("p-"));
  // "p-" and twelve more characters make 14.
  EXPECT_EQ(get_text_field(admin, "id").size(), 14u);
  EXPECT_FALSE(get_text_field(admin, "own").empty());
  EXPECT_EQ(vault["recovery"]["name"], "Recovery key");
  EXPECT_FALSE(vault["recovery"].contains("own"));

  const SignedInSession& session = switched->session;
  EXPECT_EQ(session.id, get_text_field(admin, "id"));
  EXPECT_TRUE(is_admin(session));
  ASSERT_TRUE(session.keys.own_key.has_value());  // a real sign-in's keys
  // Reading the shared file with the returned session's keys proves that the session works for
  // real data and not just for the profile. The signer keys come from the vault that was just
  // written.
  const auto shared = read_data_file(folder_.path, "shared", session.keys,
                                     collect_signing_keys(vault).value());
  ASSERT_TRUE(shared.has_value()) << shared.error();
  EXPECT_EQ(shared->value().dump(), R"({"clients":[],"invoices":[]})");

  // The recovery key shown once opens the recovery entry.
  EXPECT_EQ(switched->recovery_key.size(), 39u);
  auto recovery = sign_in(platform_, folder_.path, "recovery", switched->recovery_key);
  ASSERT_TRUE(recovery.has_value()) << recovery.error();
  EXPECT_TRUE(is_admin(*recovery));
}

TEST_F(ProtectionSetup, EverythingPlainIsEncryptedCheckedAndThenDeleted) {
  fill_plain_folder();
  auto switched = switch_on();
  ASSERT_TRUE(switched.has_value()) << switched.error();
  const SessionKeys& keys = switched->session.keys;

  const Json vault = read_vault(folder_.path).value();
  // The issuers come back sorted, and "nobody" is missing because only issuer records count, not
  // the ids that invoices refer to.
  EXPECT_EQ(vault["issuers"], Json::array({"alpha", "zeta"}));
  EXPECT_EQ(session_view(switched->session)["issuers"], Json::array({"alpha", "zeta"}));
  const Json merged = Json::parse(assemble_visible_workspace(folder_.path, keys).value());
  EXPECT_EQ(comparison_form(merged), comparison_form(Json::parse(kWorkspace)));

  // Plain files gone, protected ones in their place.
  for (const char* gone : {"invoices.json", "invoices.json.tmp", "invoices.json.protecting",
                           "templates/Classic.zip", "backups/invoices-2024-05-01.json",
                           "backups/templates/Classic-2024-05-01.ZIP",
                           "backups/media/library-2024-05-01.json", "backups/media/bb.png",
                           "media/library.json", "media/aa.png"}) {
    EXPECT_FALSE(folder_.has(gone)) << gone;
  }
  EXPECT_EQ(read_template_file(folder_.path, keys, "Classic").value(), "PK classic");
  // Exactly one image was converted, so exactly one read-back is expected, made with the new
  // admin's own session.
  EXPECT_EQ(media_.read_back_by, std::vector<std::string>{switched->session.id});

  // Left as they were: names that are no template id, other files, backup folders.
  EXPECT_EQ(folder_.get("templates/Old design.zip"), "PK old");
  EXPECT_EQ(folder_.get("templates/notes.txt"), "not a template");
  EXPECT_EQ(folder_.get("backups/readme.txt"), "left alone");
  EXPECT_EQ(folder_.get("backups/before-import-2024-05-01-1200/invoices.json"), "{}");

  // Backups are whole sealed boxes that only the audit key opens.
  const std::pair<const char*, const char*> sealed[] = {
      {"backups/legacy/invoices-2024-05-01.json.sealed", "{\"version\":2}"},
      {"backups/legacy/Classic-2024-05-01.ZIP.sealed", "PK older classic"},
      {"backups/legacy/library-2024-05-01.json.sealed", "[]"},
      {"backups/legacy/bb.png.sealed", "old png"},
  };
  // Backups from three folders end up flat in backups/legacy under their old name plus ".sealed".
  // The length check shows that a box holds the whole file and nothing else: "[]" gives 2 bytes
  // plus kSealOverhead.
  for (const auto& [path, plain] : sealed) {
    const std::string box = folder_.get(path);
    ASSERT_EQ(box.size(), std::string(plain).size() + kSealOverhead) << path;
    const auto opened = open_sealed_box(*keys.audit_key, byte_span(box));
    ASSERT_TRUE(opened.has_value()) << path;
    EXPECT_EQ(opened->view(), plain);
  }
}

TEST_F(ProtectionSetup, RefusalsBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string name;
    std::string password;
    std::string expected;
  };
  // The first case has a broken vault.json and a broken workspace, yet expects "already
  // protected": the presence of vault.json decides before either is parsed. The blank name ends in
  // U+2003, a space outside ASCII. The short password is seven times "ä", which is 14 bytes but 7
  // characters, so the minimum of 8 must count characters.
  const std::vector<Case> cases = {
      {"already protected, nothing read", [&] { folder_.put("vault.json", "{"); folder_.put("invoices.json", "{"); },
       "Ann", kPassword, "This data folder is already protected."},
      {"empty name", [] {}, " \t\xE2\x80\x83", kPassword, "Enter your name."},
      {"seven characters", [] {}, "Ann", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
       "Use at least 8 characters for the password."},
      {"not JSON", [&] { folder_.put("invoices.json", "{"); }, "Ann", kPassword,
       "invoices.json is not valid, so it can't be protected."},
      {"not UTF-8", [&] { folder_.put("invoices.json", "{\"a\":\"\xFF\"}"); }, "Ann", kPassword,
       "invoices.json is not valid text, so it can't be protected."},
      {"not an object", [&] { folder_.put("invoices.json", "[1]"); }, "Ann", kPassword,
       "The data to save is not valid."},
      {"twin issuers", [&] { folder_.put("invoices.json", R"({"issuers":[{"id":"a"},{"id":"a"}]})"); },
       "Ann", kPassword, "Two issuers have the same id."},
  };
  for (const Case& c : cases) {
    ScratchFolder fresh;
    // The prepare functions write through folder_, so exchanging the paths gives each case an
    // empty folder. The checks below are EXPECT and not ASSERT, so a failed one still reaches the
    // swap back at the end of the loop.
    std::swap(folder_.path, fresh.path);
    c.prepare();
    const auto before = plain_files();
    auto switched = switch_on(c.name, c.password);
    // A switch that succeeds by mistake becomes the text "switched on", so the test fails with a
    // readable difference instead of asking a successful result for its error.
    EXPECT_EQ(switched ? std::string("switched on") : switched.error(), c.expected) << c.what;
    EXPECT_EQ(plain_files(), before) << c.what;
    EXPECT_FALSE(fs::exists(folder_.path / "data")) << c.what;
    std::swap(folder_.path, fresh.path);
  }
}

TEST_F(ProtectionSetup, FailuresBeforeTheVaultLeaveTheFolderPlain) {
  fill_plain_folder();
  const auto before = plain_files();

  media_.protect_failure = "The media library is damaged.";
  EXPECT_EQ(switch_on().error(), "The media library is damaged.");
  EXPECT_FALSE(folder_.has("vault.json"));
  EXPECT_EQ(plain_files(), before);

  // The media store's own conversion stops the switch on a damaged plain library.
  options_.media = nullptr;
  folder_.put("media/library.json", "{not json");
  EXPECT_EQ(switch_on().error(), "The media library is damaged.");
  EXPECT_FALSE(folder_.has("vault.json"));
  folder_.put("media/library.json", "[]");

  options_.media = &media_;
  media_.protect_failure.reset();
  // A folder standing where a sealed backup must go.
  fs::remove(folder_.path / "backups/legacy/bb.png.sealed");
  // The name has to be free before this call: a file left there by an earlier attempt would keep
  // the folder from being created.
  fs::create_directories(folder_.path / "backups/legacy/bb.png.sealed");
  EXPECT_TRUE(switch_on().error().starts_with("Could not write "));
  EXPECT_FALSE(folder_.has("vault.json"));
  EXPECT_EQ(plain_files(), before);

  // The folder that blocks the backup is still in place, so getting this error instead of "Could
  // not write" shows that random bytes are needed before that backup is written.
  platform_.random_failure = "no entropy";
  EXPECT_EQ(switch_on().error(), "Could not get random bytes from the system: no entropy");
  EXPECT_FALSE(folder_.has("vault.json"));
}

TEST_F(ProtectionSetup, AFailedCheckSwitchesBackAndKeepsEveryPlainFile) {
  fill_plain_folder();
  const auto before = plain_files();
  // The read-back now gives "PNG bytes!" for an original of "PNG bytes", so the check fails after
  // vault.json was written and the switch has to take it away again.
  media_.read_back_extra = "!";
  auto switched = switch_on();
  ASSERT_FALSE(switched.has_value());
  EXPECT_EQ(switched.error(),
            std::string(kNotSwitchedOn) + "An encrypted image didn't match the original.");
  EXPECT_FALSE(folder_.has("vault.json"));
  EXPECT_EQ(plain_files(), before);

  // A damaged sealed template is caught the same way.
  media_.read_back_extra.clear();
  // Templates are already sealed when the media store is called, so this overwrites the finished
  // Classic.bin. The ASSERT inside only leaves the lambda; the switch itself carries on and has to
  // notice the damage in its final check.
  media_.during_protect = [](const fs::path& folder) {
    ASSERT_TRUE(atomic_write(folder / "templates" / "Classic.bin", "damaged").has_value());
  };
  EXPECT_EQ(switch_on().error(), std::string(kNotSwitchedOn) + "A template is damaged.");
  EXPECT_FALSE(folder_.has("vault.json"));
  EXPECT_EQ(plain_files(), before);

  // A vault.json that is no longer the one this switch wrote is not its to remove.
  media_.during_protect = nullptr;
  media_.read_back_extra = "!";
  // Replaces vault.json during the check that is about to fail. Undoing the switch must then
  // compare the file with what it wrote and leave the other one alone.
  media_.during_read_back = [](const fs::path& folder) {
    ASSERT_TRUE(atomic_write(folder / "vault.json", "someone else's").has_value());
  };
  EXPECT_EQ(switch_on().error(),
            std::string(kNotSwitchedOn) + "An encrypted image didn't match the original.");
  EXPECT_EQ(folder_.get("vault.json"), "someone else's");
}

TEST_F(ProtectionSetup, ASaveThatArrivesMeanwhileIsNeverLost) {
  fill_plain_folder();
  const std::string newer = R"({"version":2,"clients":[{"id":"new"}]})";
  // The switch has read the old workspace by the time this save lands. Carrying on would delete a
  // newer invoices.json whose content was never encrypted, so the switch has to stop and leave the
  // new file under its usual name.
  media_.during_protect = [&](const fs::path& folder) {
    ASSERT_TRUE(atomic_write(folder / "invoices.json", newer, TempName::AppendTmp).has_value());
  };
  EXPECT_EQ(switch_on().error(),
            std::string(kNotSwitchedOn) + "The workspace was saved while protection was being switched on.");
  EXPECT_FALSE(folder_.has("vault.json"));
  EXPECT_EQ(folder_.get("invoices.json"), newer);
  EXPECT_FALSE(folder_.has("invoices.json.protecting"));
  EXPECT_EQ(folder_.get("templates/Classic.zip"), "PK classic");

  // A first save into a folder that had no workspace file stops the switch the same way.
  ScratchFolder empty;
  // The hook is still set, so the same save now lands in a folder that started without
  // invoices.json.
  std::swap(folder_.path, empty.path);
  EXPECT_EQ(switch_on().error(),
            std::string(kNotSwitchedOn) + "The workspace was saved while protection was being switched on.");
  EXPECT_EQ(folder_.get("invoices.json"), newer);
  EXPECT_FALSE(folder_.has("vault.json"));
  std::swap(folder_.path, empty.path);
}

TEST_F(ProtectionSetup, VaultSetupSignsTheNewAdminInAndRecordsIt) {
  lock_session().install(SignedInSession{});  // someone from before: replaced
  // Neither "new" nor "data" exists yet, so vault_setup has to create both.
  const fs::path data = folder_.path / "new" / "data";
  auto answer = vault_setup(platform_, data, "Ann", kPassword, options_);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(get_text_field(*answer, "code").size(), 39u);
  EXPECT_EQ((*answer)["profile"]["name"], "Ann");
  EXPECT_EQ((*answer)["profile"]["admin"], true);
  EXPECT_EQ((*answer)["profile"]["issuers"], Json::array());
  EXPECT_EQ(recorded_, std::vector<std::string>{"vault.setup by Ann {}"});
  {
    // The inner block gives the session lock back before vault_setup is called again, since that
    // function works with the same global session.
    SessionLock lock = lock_session();
    ASSERT_NE(lock.session(), nullptr);
    EXPECT_EQ(session_view(*lock.session()), (*answer)["profile"]);
  }
  EXPECT_EQ(vault_setup(platform_, data, "Ann", kPassword, options_).error(),
            "This data folder is already protected.");

  // A regular file cannot be the parent of a folder, so creating "blocked/data" has to fail.
  folder_.put("blocked", "a file where the folder should be");
  EXPECT_TRUE(vault_setup(platform_, folder_.path / "blocked" / "data", "Ann", kPassword, options_)
                  .error()
                  .starts_with("Could not create "));
}

TEST_F(ProtectionSetup, TwoProcessesSwitchingOnTogetherNeverLoseTheData) {
  // Each try starts two processes on one plain folder at the same moment: one switches
  // protection on, the other changes nothing and says so; the data is always there.
  for (int attempt = 0; attempt < 12; ++attempt) {
    ScratchFolder folder;
    ScratchFolder results;
    folder.put("invoices.json", kWorkspace);
    // The pipe is a starting gate. A read on it ends only when no process holds the write end any
    // more, so each child closes its own copy first and then waits until the parent, with both
    // children forked, closes the last one. Both are released together.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t children[2];
    for (int n = 0; n < 2; ++n) {
      children[n] = ::fork();
      ASSERT_GE(children[n], 0);
      if (children[n] == 0) {
        ::close(gate[1]);
        char go;
        (void)::read(gate[0], &go, 1);  // returns once the parent closes its end
        VaultTestPlatform platform;
        SetupOptions options;
        options.kdf = KdfParams{8, 1, 1};
        auto switched = switch_protection_on(platform, folder.path, "Ann", kPassword, options);
        // The result goes to a separate folder so that it adds nothing to the data folder under
        // test. The child then leaves with _exit, so it runs neither the remaining tests nor the
        // destructors of objects it shares by copy with the parent.
        results.put(std::to_string(n), switched ? "ok " + switched->session.id
                                                : "refused " + switched.error());
        ::_exit(0);
      }
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> winners;
    for (const char* n : {"0", "1"}) {
      const std::string result = results.get(n);
      if (result.starts_with("ok ")) {
        winners.push_back(result.substr(3));
      } else {
        // The loser either found the other process's vault.json at the start or noticed it later
        // and gave up. Any other message is a failure.
        EXPECT_TRUE(result == "refused This data folder is already protected." ||
                    result.starts_with(std::string("refused ") + kNotSwitchedOn))
            << result;
      }
    }
    ASSERT_EQ(winners.size(), 1u) << "try " << attempt;
    // Each process makes its own admin id, so the sign-in needs the id the winner reported. It
    // fails if the loser's vault.json or keys had replaced the winner's.
    auto session = sign_in(platform_, folder.path, winners[0], kPassword);
    ASSERT_TRUE(session.has_value()) << "try " << attempt << ": " << session.error();
    auto text = assemble_visible_workspace(folder.path, session->keys);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(comparison_form(Json::parse(*text)), comparison_form(Json::parse(kWorkspace)));
    EXPECT_FALSE(folder.has("invoices.json"));
    // No quarantine folder means that neither process took the other's fresh sealed files for
    // leftovers and moved them away.
    EXPECT_FALSE(folder.has("quarantine"));
  }
}

TEST_F(ProtectionSetup, SealedFilesOfAnEarlierVaultAreSetAsideNeverWrittenOver) {
  // A folder whose vault.json was deleted: it opens as plain, its sealed files stay.
  folder_.put("data/shared.bin", "old shared");
  folder_.put("data/issuer-0123456789abcdef.bin", "old issuer");
  folder_.put("templates/Classic.bin", "old template");
  folder_.put("media/library.bin", "old index");
  // The quarantine name for shared.bin is already taken, so the next one has to become
  // shared.bin.1 instead of replacing it.
  folder_.put("quarantine/data/shared.bin", "set aside before");
  folder_.put("backups/legacy/invoices-2024-05-01.json.sealed", "old sealed backup");
  folder_.put("backups/legacy/other.json.sealed", "left where it is");
  // Sealing this backup needs the name invoices-2024-05-01.json.sealed, which an old box already
  // has, so that box must move first. other.json.sealed is in nobody's way and stays.
  folder_.put("backups/invoices-2024-05-01.json", "{}");
  folder_.put("invoices.json", kWorkspace);
  const fs::path data = folder_.path;
  auto answer = vault_setup(platform_, data, "Ann", kPassword, options_);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // JSON arrays compare in order, so this also fixes the sequence: data, templates, media, then
  // backups.
  const Json moved = Json::array({"quarantine/data/issuer-0123456789abcdef.bin",
                                  "quarantine/data/shared.bin.1", "quarantine/templates/Classic.bin",
                                  "quarantine/media/library.bin",
                                  "quarantine/backups/legacy/invoices-2024-05-01.json.sealed"});
  EXPECT_EQ((*answer)["quarantined"], moved);
  EXPECT_EQ(recorded_, std::vector<std::string>{"vault.setup by Ann {\"quarantined\":" +
                                                moved.dump() + "}"});
  EXPECT_EQ(folder_.get("quarantine/data/shared.bin"), "set aside before");
  EXPECT_EQ(folder_.get("quarantine/data/shared.bin.1"), "old shared");
  EXPECT_EQ(folder_.get("quarantine/data/issuer-0123456789abcdef.bin"), "old issuer");
  EXPECT_EQ(folder_.get("quarantine/templates/Classic.bin"), "old template");
  EXPECT_EQ(folder_.get("quarantine/media/library.bin"), "old index");
  EXPECT_EQ(folder_.get("quarantine/backups/legacy/invoices-2024-05-01.json.sealed"),
            "old sealed backup");
  EXPECT_EQ(folder_.get("backups/legacy/other.json.sealed"), "left where it is");
  EXPECT_NE(folder_.get("backups/legacy/invoices-2024-05-01.json.sealed"), "old sealed backup");
  EXPECT_FALSE(folder_.has("data/issuer-0123456789abcdef.bin"));
  EXPECT_NE(folder_.get("data/shared.bin"), "old shared");

  // The new vault reads its own files.
  SessionLock lock = lock_session();
  // The lock stays held while the session's keys are in use, because session() points into the
  // shared state that the lock guards.
  auto text = assemble_visible_workspace(data, lock.session()->keys);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(comparison_form(Json::parse(*text)), comparison_form(Json::parse(kWorkspace)));
}

}  // namespace
}  // namespace lw
