// Installing an extras package: layouts, hostile zips, the swap and its roll-back, rights.
#include "extras/extras_install.h"

#include <atomic>
#include <thread>
#include <variant>

#include "main/dispatcher.h"
#include "vault/activity_log.h"
#include "vault/base64.h"
#include "vault/crypto.h"
#include "vault/session_binding.h"
#include "vault/signed_in_session.h"
#include "vault/vault_document.h"

#include "data_folder_fixture.h"
#include "zip_fixture.h"

namespace lw {
namespace {
namespace fs = std::filesystem;
using testing::make_zip;
using testing::ZipFixtureEntry;

// Kept as exact text because the tests compare the installed extras.json byte for byte.
const std::string kManifest = R"({"format":"ledgerwick-extras","name":"Studio pack"})";
const std::string kOutside = "The zip has a file outside its folder, so it is not installed.";
const std::string kTooLarge = "A file in the zip is too large.";

// Every regular file below `folder` as "relative path=bytes", sorted.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code, a missing folder gives an empty list instead of an exception.
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
       ++it) {
    // Asked first, because is_regular_file follows a link and would report the target's contents
    // as if they had been installed.
    if (it->is_symlink()) files.push_back(fs::relative(it->path(), folder).string() + "@link");
    else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      files.push_back(fs::relative(it->path(), folder).string() + "=" +
                      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
  }
  // Directory order is not fixed, so the list is sorted before it is compared.
  std::sort(files.begin(), files.end());
  return files;
}

class ExtrasInstall : public testing::ScratchTest {
 protected:
  // Empties the process-wide session here and in TearDown, so a sign-in from one test cannot grant
  // rights in another. The executable's folder is created, which makes it the default data folder
  // and so the place for "extras".
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories(root / "app");
    platform.exe = root / "app" / "ledgerwick";
    target = root / "app" / "extras";  // a writable app folder is the default data folder
    (void)lock_session().take();
  }
  void TearDown() override {
    (void)lock_session().take();
    ScratchTest::TearDown();
  }

  // Goes straight to the installer, past the command's rights check and log. A test can pass its
  // own file operations to make a rename fail.
  std::expected<std::string, std::string> install(const std::string& zip,
                                                  const ExtrasInstallFileSystem& fs_ops =
                                                      real_extras_file_system()) {
    return install_extras_package(zip, target, fs_ops);
  }

  // Sends the package through the application's command table, as the page would. The pool is shut
  // down before the answer is read, so no worker should still be writing it.
  CommandResult command(std::string body, CommandCall::Body kind = CommandCall::Body::Raw) {
    TaskPool tasks(1);
    CommandContext ctx{platform, tasks};
    std::optional<CommandResult> answer;
    EXPECT_TRUE(dispatch_command(ctx, CommandCall{"extras_install", kind, std::move(body), {}},
                                 [&](CommandResult r) { answer = std::move(r); }));
    tasks.shutdown();
    return answer.value_or(std::unexpected(std::string("no answer")));
  }

  // An installed package to be kept through every failed install.
  void install_old() {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(install(make_zip({{"extras.json", kManifest}, {"old.txt", "old"}})));
    ASSERT_EQ(tree(target), (std::vector<std::string>{"extras.json=" + kManifest, "old.txt=old"}));
  }
  void expect_old_kept(const std::string& what) {
    EXPECT_EQ(tree(target), (std::vector<std::string>{"extras.json=" + kManifest, "old.txt=old"}))
        << what;
    // A leftover "extras.old" would mean the old package was moved aside and not fully put back.
    EXPECT_FALSE(fs::exists(root / "app" / "extras.old")) << what;
  }

  fs::path target;
};

TEST_F(ExtrasInstall, PackageLayouts) {
  struct Case {
    const char* what;
    std::vector<ZipFixtureEntry> entries;
    std::variant<std::vector<std::string>, std::string> outcome;  // files, or the sentence
  };
  const std::string vault = R"({"format":"ledgerwick-vault"})";
  // A folder holding the manifest is taken as the package: its prefix is dropped and its
  // neighbours, such as "readme.txt" and "other/x.txt", are left out. When a manifest lies at the
  // root the whole zip is the package, and a nested extras.json is then an ordinary file that is
  // not checked.
  const Case cases[] = {
      {"one folder down",
       {{"readme.txt", "top"}, {"pkg/", ""}, {"pkg/extras.json", kManifest, true},
        {"pkg/samples/a.png", "png", true}, {"other/x.txt", "x"}},
       std::vector<std::string>{"extras.json=" + kManifest, "samples/a.png=png"}},
      {"root wins over one folder down",
       {{"pkg/extras.json", vault}, {"extras.json", kManifest}, {"pkg/m.onnx", "m"}},
       std::vector<std::string>{"extras.json=" + kManifest, "pkg/extras.json=" + vault,
                                "pkg/m.onnx=m"}},
      {"names are made safe", {{"./extras.json", kManifest}, {"a//b/./c.txt", "c"}},
       std::vector<std::string>{"a/b/c.txt=c", "extras.json=" + kManifest}},
      {"a later entry of one path replaces the earlier, checked as the later",
       {{"extras.json", vault}, {"extras.jsoX", kManifest}},
       std::vector<std::string>{"extras.json=" + kManifest}},
      {"two folders down", {{"a/b/extras.json", kManifest}},
       std::string("This zip has no extras.json: it is not a Ledgerwick extras package.")},
      {"only folders", {{"pkg/", ""}}, std::string("This zip has no extras.json: it is not a Ledgerwick extras package.")},
      {"foreign", {{"extras.json", vault}}, std::string("extras.json in the zip is not from Ledgerwick.")},
      {"no format", {{"extras.json", "{}"}}, std::string("extras.json in the zip is not from Ledgerwick.")},
      {"not json", {{"pkg/extras.json", "{"}}, std::string("extras.json in the zip is not valid.")},
      {"later entry invalid", {{"extras.json", kManifest}, {"extras.jsoX", "nope"}},
       std::string("extras.json in the zip is not valid.")},
  };
  for (const Case& c : cases) {
    // Each row starts without extras, so a refused package can be recognised by the folder still
    // being absent.
    fs::remove_all(target);
    std::string zip = make_zip(c.entries);
    // Both names have 11 characters, so the lengths and offsets recorded in the zip stay right.
    testing::patch_bytes(zip, "extras.jsoX", "extras.json");  // libzip writes no name twice
    const auto result = install(zip);
    if (const auto* files = std::get_if<std::vector<std::string>>(&c.outcome)) {
      ASSERT_TRUE(result) << c.what << ": " << result.error();
      EXPECT_EQ(tree(target), *files) << c.what;
    } else {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), std::get<std::string>(c.outcome)) << c.what;
      EXPECT_FALSE(fs::exists(target)) << c.what;
    }
    EXPECT_FALSE(fs::exists(root / "app" / "extras.installing")) << c.what;
    EXPECT_FALSE(fs::exists(root / "app" / "extras.old")) << c.what;
  }
  // Bytes that are no zip, and no bytes at all, get the same sentence.
  EXPECT_EQ(install("not a zip at all").error(), "This file is not a zip.");
  EXPECT_EQ(install("").error(), "This file is not a zip.");
}

TEST_F(ExtrasInstall, HostileZipsAreRefusedAndTheExtrasStayAsTheyWere) {
  install_old();
  fs::create_directories(root / "outside");
  const std::string zeros(1u << 20, '\0');
  std::vector<ZipFixtureEntry> many = {{"extras.json", kManifest}};
  // With the manifest this makes 8193 entries, all but one empty, so the refusal is for the count
  // and not the size.
  for (int i = 0; i < 8192; ++i) many.push_back({std::to_string(i) + ".txt", ""});

  struct Case {
    const char* what;
    std::string zip;
    std::string sentence;  // exact, or the beginning when it ends in ": "
  };
  // Builds a proper zip and then edits its bytes, for the names and sizes that do not match what
  // was packed.
  auto patched = [](std::vector<ZipFixtureEntry> entries, auto change) {
    std::string zip = make_zip(entries);
    change(zip);
    return zip;
  };
  // The entry really holds 1 MiB of zeros; the rows below change only the size it declares.
  const std::vector<ZipFixtureEntry> bomb = {{"extras.json", kManifest}, {"bomb.bin", zeros, true}};
  // The limits are tried just past their edge: 0x80000001 is 2 GiB plus one byte. Five files of
  // 0x70000000 bytes, 1.75 GiB each, are singly allowed but add up to 8.75 GiB. The entry
  // declaring 100 bytes passes those checks and must be caught when it unpacks to more. In the NUL
  // row "evilX" is replaced by five bytes as well, so the offsets hold.
  const Case cases[] = {
      {"climbs", make_zip({{"extras.json", kManifest}, {"../outside/evil.txt", "x"}}), kOutside},
      {"climbs inside", make_zip({{"extras.json", kManifest}, {"a/../../outside/evil.txt", "x"}}), kOutside},
      {"absolute", make_zip({{"extras.json", kManifest}, {"/tmp/evil.txt", "x"}}), kOutside},
      {"backslash", make_zip({{"extras.json", kManifest}, {"..\\outside\\evil.txt", "x"}}), kOutside},
      {"nul", patched({{"extras.json", kManifest}, {"evilXtxt", "x"}},
                      [](std::string& z) { testing::patch_bytes(z, "evilX", std::string("evil\0", 5)); }),
       kOutside},
      {"link", make_zip({{"extras.json", kManifest}, {"link", "../outside", false, S_IFLNK | 0777}}),
       kOutside},
      {"too many entries", make_zip(many), kTooLarge},
      {"one file declared above 2 GiB",
       patched(bomb, [](std::string& z) { testing::set_declared_size(z, "bomb.bin", 0x80000001u); }),
       kTooLarge},
      {"above 8 GiB in all",
       patched({{"extras.json", kManifest}, {"a1", "1"}, {"a2", "2"}, {"a3", "3"}, {"a4", "4"}, {"a5", "5"}},
               [](std::string& z) {
                 for (const char* n : {"a1", "a2", "a3", "a4", "a5"}) testing::set_declared_size(z, n, 0x70000000u);
               }),
       kTooLarge},
      {"bomb declaring 100 bytes",
       patched(bomb, [](std::string& z) { testing::set_declared_size(z, "bomb.bin", 100); }),
       "The zip is damaged: "},
  };
  for (const Case& c : cases) {
    const auto result = install(c.zip);
    ASSERT_FALSE(result) << c.what;
    if (c.sentence.ends_with(": ")) {
      EXPECT_TRUE(result.error().starts_with(c.sentence)) << c.what << ": " << result.error();
      // The sentence must go on after the colon with the cause.
      EXPECT_GT(result.error().size(), c.sentence.size()) << c.what;
    } else {
      EXPECT_EQ(result.error(), c.sentence) << c.what;
    }
    expect_old_kept(c.what);
    EXPECT_FALSE(fs::exists(root / "app" / "extras.installing")) << c.what;
    // The climbing names aim at this folder, so a single escaped file would show here.
    EXPECT_TRUE(fs::is_empty(root / "outside")) << c.what;
    EXPECT_FALSE(fs::exists("/tmp/evil.txt")) << c.what;
  }
}

TEST_F(ExtrasInstall, TheSwapReplacesAndRollsBack) {
  install_old();
  ASSERT_TRUE(install(make_zip({{"extras.json", kManifest}, {"new.txt", "new"}})));
  EXPECT_EQ(tree(target), (std::vector<std::string>{"extras.json=" + kManifest, "new.txt=new"}));
  // After a good swap neither the staging folder nor the old copy is left.
  EXPECT_EQ(names_in(root / "app"), (std::vector<std::string>{"extras"}));

  fs::remove_all(target);
  install_old();
  const std::string next = make_zip({{"extras.json", kManifest}, {"new.txt", "new"}});
  // The swap needs two renames: the first moves the old extras aside, the second moves the new
  // ones in. Failing the second is the case that needs a roll-back.
  for (int failing : {1, 2}) {
    int calls = 0;
    ExtrasInstallFileSystem broken{[&](const fs::path& from, const fs::path& to) {
      // Only the chosen call fails. Later ones go through, so that the old folder can be moved
      // back after call 2 has failed.
      if (++calls == failing) return std::make_error_code(std::errc::device_or_resource_busy);
      return real_extras_file_system().rename(from, to);
    }};
    const auto result = install(next, broken);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::string(failing == 1 ? "Could not replace the extras: "
                                                       : "Could not install the extras: ") +
                                  "Device or resource busy");
    expect_old_kept(failing == 1 ? "moving the old aside" : "moving the new in");
  }

  // Staging that cannot be written leaves the installed extras alone.
  const auto clash = install(make_zip({{"extras.json", kManifest}, {"a", "file"}, {"a/b", "inside a file"}}));
  ASSERT_FALSE(clash);
  // "a" is written as a file first, so "a/b" cannot get its folder. This happens while staging,
  // before the installed extras are touched.
  EXPECT_TRUE(clash.error().starts_with("Could not write the extras: ")) << clash.error();
  expect_old_kept("staging clash");

  // Nothing there yet is a fresh install; a leftover staging folder is cleared first.
  fs::remove_all(target);
  // If the staging folder were reused as it is, "stale.txt" would be swapped in with the new
  // package.
  put(root / "app" / "extras.installing" / "stale.txt", "stale");
  ASSERT_TRUE(install(next));
  EXPECT_EQ(tree(target), (std::vector<std::string>{"extras.json=" + kManifest, "new.txt=new"}));
}

// Four threads install different packages to one target. All share the staging and old folder
// names, so overlapping installs would mix files or fail each other's renames.
TEST_F(ExtrasInstall, InstallsRunOneAtATime) {
  std::vector<std::string> packages;
  for (char tag : {'a', 'b', 'c', 'd'}) {
    std::vector<ZipFixtureEntry> entries = {{"extras.json", kManifest}};
    // Forty files of 20000 bytes give each install enough work for the threads to overlap.
    for (int i = 0; i < 40; ++i) entries.push_back({std::string(1, tag) + std::to_string(i), std::string(20000, tag)});
    packages.push_back(make_zip(entries));
  }
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (const std::string& zip : packages) {
    threads.emplace_back([&, zip] {
      if (!install(zip)) ++failures;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  const std::vector<std::string> files = tree(target);
  // 40 files of one tag and the manifest. The tags "a" to "d" sort before "extras.json", so the
  // first 40 lines are the tagged files and must all share one letter.
  ASSERT_EQ(files.size(), 41u);  // exactly one package, whole
  const char tag = files[0][0];
  for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(files[i][0], tag) << files[i];
}

TEST_F(ExtrasInstall, TheCommandChecksTheRightAndLogsTheName) {
  const std::string zip = make_zip({{"pkg/extras.json",
      R"({"format":"ledgerwick-extras","name":"Studio pack","background":{"model":"m.onnx","native":{"linux-x64":"r.so"},"memoryMb":1}})"}});
  // A JSON body is refused before it is looked at as a zip.
  EXPECT_EQ(command("{}", CommandCall::Body::Json).error(), "Expected file contents.");

  // A plain folder: anyone installs, nothing is logged.
  const auto plain = command(zip);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->json["installed"], true);
  EXPECT_EQ(plain->json["dir"], target.string());
  EXPECT_EQ(plain->json["ai"], true);
  EXPECT_EQ(plain->json["aiMemory"]["needMb"], 1);
  EXPECT_FALSE(fs::exists(root / "app" / "log"));

  // A protected data folder elsewhere: the extras still go to the default data folder.
  const fs::path data = root / "data";
  // From here on the pointer names another data folder, but the default stays beside the
  // application, so the package and the log go to different places.
  put(root / "app" / "data-location.txt", data.string());
  SignedInSession admin;
  admin.id = "p-00000000000a";
  admin.name = "Ann Admin";
  admin.role = "admin";
  admin.keys.admin_key = generate_key_pair(platform).value();
  admin.keys.audit_key = generate_box_key_pair(platform).value();
  // The admin trusts the very key that heads the vault's admin chain below and signs it.
  admin.keys.trusted_admin_key = admin.keys.admin_key->public_key;
  Json vault{{"format", "ledgerwick-vault"},
             {"version", 1},
             {"adminChain", Json::array({{{"pub", encode_base64(admin.keys.admin_key->public_key)}}})},
             {"public", {{"audit", encode_base64(admin.keys.audit_key->public_key)}}}};
  // Signed once every field is in place, since a later change would not be covered by the
  // signature. The sessions are bound to this same signed document.
  sign_vault(vault, *admin.keys.admin_key);
  ASSERT_TRUE(write_vault(data, vault));
  bind_session(admin, data, vault);
  fs::remove_all(target);
  // The vault now protects the data folder and nobody is signed in; the admin session exists but
  // has not been installed.
  EXPECT_EQ(command(zip).error(), "locked: sign in first.");
  SignedInSession editor;
  editor.id = "p-00000000000b";
  editor.role = "editor";
  // The editor is bound to the same vault with the same trusted key, so only the role can be the
  // reason for the refusal.
  editor.keys.trusted_admin_key = admin.keys.trusted_admin_key;
  bind_session(editor, data, vault);
  lock_session().install(std::move(editor));
  EXPECT_EQ(command(zip).error(), "Only an admin can do that.");
  EXPECT_FALSE(fs::exists(target));

  // Takes the editor's place as the signed-in session. The object is moved from, so it is not used
  // again.
  lock_session().install(std::move(admin));
  const auto installed = command(zip);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->json["dir"], target.string());
  const Json log = vault_log(data).value();
  // One entry only: neither the install into the plain folder nor the two refused attempts were
  // logged.
  ASSERT_EQ(log["entries"].size(), 1u);
  EXPECT_EQ(log["entries"][0]["action"], "extras.install");
  // The name comes from the manifest in the package, not from a file name.
  EXPECT_EQ(log["entries"][0]["target"], "Studio pack");
  EXPECT_EQ(log["entries"][0]["detail"], Json::object());
  EXPECT_EQ(log["entries"][0]["user"]["name"], "Ann Admin");
}

}  // namespace
}  // namespace lw
