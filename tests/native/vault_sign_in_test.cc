/*
 * Runs sign-in against real vault files in a scratch folder: recovery keys and key rings first,
 * then sign_in, then vault_unlock and vault_lock around it. sign_in reads and checks the document
 * and returns a session without touching the slot; vault_unlock adds the failure count, the wait,
 * the activity entry and the installation in the slot. The slot, the failure counter and the
 * activity writer are shared by the whole process, so the fixture resets them around each test.
 * Waiting and finishing a key rotation go through replaceable services, which lets tests observe
 * them without delays. Tests that edit a vault by hand must sign it again before writing, unless
 * the broken signature is the point.
 */
#include "vault/sign_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>
#include <set>

#include "main/helpers.h"
#include "vault/activity_hook.h"
#include "vault/base64.h"
#include "vault/key_ring.h"
#include "vault/recovery_key.h"
#include "vault/vault_document.h"
#include "vault/vault_grants.h"
#include "vault_test_platform.h"
#include "vault_test_vault.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using vault_testing::kRecoveryText;
using vault_testing::kTinyKdf;
using vault_testing::ScratchFolder;
using vault_testing::TestVault;
using vault_testing::VaultTestPlatform;

// One call of the activity writer, kept in call order so that tests can compare whole sequences of
// actions.
struct Recorded {
  Json user;
  std::string action;
  Json detail;
};

class SignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)lock_session().take();
    // The failure count is shared by all people and survives a test, so a leftover count would
    // change the waits the next test expects.
    failed_sign_ins().reset();
    // The replacement captures this fixture, so the writer it displaced is kept and put back in
    // TearDown; otherwise the process would hold a callback into a destroyed object.
    previous_writer_ = set_activity_writer(
        [this](const fs::path&, const Json& user, std::string_view action, std::string_view target,
               const Json& detail, const PublicKey*) -> std::expected<void, std::string> {
          EXPECT_EQ(target, "");
          recorded_.push_back({user, std::string(action), detail});
          return {};
        });
    // Notes the seconds instead of sleeping, so the tests can check a 30-second wait at once.
    services_.wait = [this](std::chrono::seconds s) { waits_.push_back(s.count()); };
  }
  void TearDown() override {
    set_activity_writer(previous_writer_);
    (void)lock_session().take();
    failed_sign_ins().reset();
  }

  // Reads services_ at the time of the call, so a test can swap a service between two unlocks.
  std::expected<Json, std::string> unlock(const std::string& person, const std::string& password) {
    return vault_unlock(platform_, folder_.path, person, password, services_);
  }

  std::vector<std::string> actions() const {
    std::vector<std::string> names;
    for (const Recorded& r : recorded_) names.push_back(r.action);
    return names;
  }

  VaultTestPlatform platform_;
  ScratchFolder folder_;
  SignInServices services_;
  std::vector<Recorded> recorded_;
  std::vector<long> waits_;
  ActivityWriter previous_writer_;
};

TEST(RecoveryKey, NewKeysAreEightGroupsOfTheAlphabet) {
  VaultTestPlatform platform;
  // Twenty bytes, 0, 10, 20 up to 190, make 160 bits, which is 32 characters of 5 bits. The first
  // five bytes, 00 0A 14 1E 28 in hex, split into 0, 0, 5, 1, 8, 7, 17, 8; the alphabet skips I,
  // so 17 is H and the key begins 0051-87H8.
  for (std::uint8_t byte = 0; byte < 200; byte += 10) platform.scripted.push_back(byte);
  EXPECT_EQ(new_recovery_key(platform).value(), "0051-87H8-68Y4-CM2T-CHQ7-H0MC-JTGA-ND5Y");

  for (int n = 0; n < 20; ++n) {
    const std::string key = new_recovery_key(platform).value();
    // Eight groups of four plus seven dashes are 39 characters, with the dashes at positions 4, 9
    // and so on up to 34.
    ASSERT_EQ(key.size(), 39u);
    for (std::size_t at = 0; at < key.size(); ++at) {
      if (at % 5 == 4) {
        EXPECT_EQ(key[at], '-') << key;
      } else {
        EXPECT_NE(std::string_view("0123456789ABCDEFGHJKMNPQRSTVWXYZ").find(key[at]),
                  std::string_view::npos)
            << key;
      }
    }
    // Normalising drops the seven dashes and no other character of a generated key, so all 32
    // remain.
    EXPECT_EQ(std::string(normalise_recovery_key(key).view()).size(), 32u);
  }

  platform.random_failure = "no entropy";
  EXPECT_EQ(new_recovery_key(platform).error(),
            "Could not get random bytes from the system: no entropy");
}

TEST(RecoveryKey, TypedKeysAreNormalised) {
  // In the third row both o's become 0 and the four i's and l's become 1, so the eight characters
  // give 00111101. U is kept although generated keys never contain it, so a mistyped U makes the
  // key wrong instead of being silently lost. Bytes outside ASCII, spaces and signs are dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"abcd-efgh-jkmn", "ABCDEFGHJKMN"},
      {"ABCD EFGH\tJKMN", "ABCDEFGHJKMN"},
      {"oOiIlL01", "00111101"},
      {"u-U", "UU"},
      {"\xC3\xA9t\xC3\xA9 #1", "T1"},
      {"", ""},
  };
  for (const auto& [typed, normal] : cases) {
    EXPECT_EQ(normalise_recovery_key(typed).view(), normal) << typed;
  }
}

TEST(KeyRing, OpensOnlyWithItsPasswordKeyAndPerson) {
  VaultTestPlatform platform;
  const BoxKeyPair person = generate_box_key_pair(platform).value();
  const PublicKey admin = generate_key_pair(platform).value().public_key;
  const LockedKeyRing ring =
      lock_key_ring(platform, "correct horse", kTinyKdf, "p-000000000001", person.secret, admin)
          .value();
  EXPECT_EQ(decode_base64(ring.salt).value().size(), 16u);

  // The key is derived here by hand from the stored salt and the same cost settings, which shows
  // that the ring opens with nothing beyond the password, the salt and those settings.
  const auto salt = decode_base64(ring.salt).value();
  const SecretKey key = derive_password_key("correct horse", byte_span(salt), kTinyKdf).value();
  auto opened = open_key_ring(key, "p-000000000001", ring.keyring, "Wrong password.");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(encode_hex(opened->secret.bytes()), encode_hex(person.secret.bytes()));
  EXPECT_EQ(opened->admin_pub, admin);

  // A wrong password still derives a well-formed key; the mismatch appears only when the ring is
  // opened, and the caller's own sentence is then returned.
  const SecretKey other = derive_password_key("wrong horse", byte_span(salt), kTinyKdf).value();
  EXPECT_EQ(open_key_ring(other, "p-000000000001", ring.keyring, "Wrong password.").error(),
            "Wrong password.");
  // The right key with another person's id fails too, so a ring copied into a different person's
  // entry does not open.
  EXPECT_EQ(open_key_ring(key, "p-000000000002", ring.keyring, "Nope.").error(), "Nope.");
  // Text that cannot be decoded is reported as damage and not with the caller's sentence, since no
  // key has been tried on it yet.
  EXPECT_EQ(open_key_ring(key, "p-000000000001", "not base64!", "Nope.").error(),
            "The vault is damaged (bad base64).");
  EXPECT_EQ(open_key_ring(key, "p-000000000001", "", "Nope.").error(), "Nope.");
}

TEST(KeyRing, ReadsAnyJsonObjectFormOfThePlaintext) {
  VaultTestPlatform platform;
  const SecretKey key = random_key(platform).value();
  const BoxKeyPair person = generate_box_key_pair(platform).value();
  const std::string secret = encode_base64(person.secret.bytes());
  std::string escaped;  // every "/" written as "\/", which JSON allows
  for (char c : secret) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
  const std::string admin = encode_base64(generate_key_pair(platform).value().public_key);

  struct Case {
    std::string plaintext;
    std::string expected;  // empty: opens
  };
  const std::vector<Case> cases = {
      {R"({"secret":")" + secret + R"(","adminPub":")" + admin + R"("})", ""},
      {" {\n \"adminPub\" : \"" + admin + "\" ,\"x\":[1,{\"y\":null},-1.5e3,true],\"secret\":\"" +
           escaped + "\"\t} ",
       ""},
      {R"({"adminPub":"\u00)" + encode_hex(admin.substr(0, 1)) + admin.substr(1) +
           R"(","secret":")" + secret + R"("})",
       ""},
      {R"({"secret":")" + secret + R"(","adminPub":")" + admin + R"(")", "The vault is damaged."},
      {R"({"secret":")" + secret + R"(","adminPub":")" + admin + R"("} x)",
       "The vault is damaged."},
      {R"(["secret"])", "The vault is damaged."},
      {R"({"secret":")" + secret + R"(","adminPub":")" + admin + R"(","n":01})",
       "The vault is damaged."},
      {R"({"adminPub":")" + admin + R"("})", "The vault is damaged (a key has the wrong length)."},
      {R"({"secret":5,"adminPub":")" + admin + R"("})",
       "The vault is damaged (a key has the wrong length)."},
      {R"({"secret":"abc","adminPub":")" + admin + R"("})", "The vault is damaged (bad base64)."},
      {R"({"secret":")" + secret + R"("})", "The vault is damaged (a key has the wrong length)."},
  };
  for (const Case& c : cases) {
    // Encrypted directly rather than with lock_key_ring so that the plaintext can be chosen
    // freely. The context must be "keyring:" followed by the id given to open_key_ring, or
    // decryption would fail before the JSON is read.
    const std::string blob =
        aead_encrypt(platform, key, "keyring:p-1", byte_span(c.plaintext)).value();
    const auto opened = open_key_ring(key, "p-1", encode_base64(blob), "Wrong password.");
    if (c.expected.empty()) {
      ASSERT_TRUE(opened.has_value()) << c.plaintext << ": " << opened.error();
      EXPECT_EQ(encode_base64(opened->secret.bytes()), secret);
      EXPECT_EQ(encode_base64(opened->admin_pub), admin);
    } else {
      EXPECT_EQ(opened ? std::string("opened") : opened.error(), c.expected) << c.plaintext;
    }
  }
}

TEST_F(SignIn, EachPersonGetsTheKeysOfTheirGrants) {
  TestVault vault(platform_);
  vault.write(folder_.path);

  auto admin = sign_in(platform_, folder_.path, "p-00000000000a", "admin-password");
  ASSERT_TRUE(admin.has_value()) << admin.error();
  // is_admin needs the admin key as well as the role, so this also shows that the admin grant was
  // opened.
  EXPECT_TRUE(is_admin(*admin));
  EXPECT_EQ(encode_hex(admin->keys.shared_key.bytes()), encode_hex(vault.keys.shared_key.bytes()));
  // Two issuer keys here, one for the editor and one for the viewer below: the keys in a session
  // follow the grants stored for that person.
  EXPECT_EQ(admin->keys.issuer_keys.size(), 2u);
  ASSERT_TRUE(admin->keys.audit_key.has_value());
  EXPECT_EQ(admin->keys.audit_key->public_key, vault.keys.audit_key->public_key);
  EXPECT_EQ(admin->keys.admin_key->public_key, vault.keys.admin_key->public_key);
  EXPECT_EQ(admin->keys.trusted_admin_key, vault.keys.admin_key->public_key);
  ASSERT_TRUE(admin->keys.own_key.has_value());  // made by the grants' refresh
  EXPECT_EQ(admin->keys.own_key->first, "own:p-00000000000a");
  EXPECT_EQ(session_view(*admin)["issuers"], Json::array({"acme", "globex"}));

  auto editor = sign_in(platform_, folder_.path, "p-00000000000b", "editor-password");
  ASSERT_TRUE(editor.has_value()) << editor.error();
  EXPECT_EQ(session_view(*editor).dump(),
            R"({"admin":false,"allIssuers":false,"canWrite":true,"id":"p-00000000000b",)"
            R"("issuers":["acme"],"mustChange":false,"name":"Ed Editor","rights":{)"
            R"("deleteInvoices":false,"editIssued":true,"exportData":false,"manageClients":true,)"
            R"("manageIssuers":false,"manageMedia":true,"manageTemplates":false,)"
            R"("sendInvoices":true},"role":"editor"})");
  // An editor can write but gets neither the audit key nor the admin key, so nothing in the
  // session lets them re-sign the vault.
  EXPECT_FALSE(editor->keys.audit_key.has_value());
  EXPECT_FALSE(editor->keys.admin_key.has_value());
  EXPECT_EQ(encode_hex(editor->keys.issuer_keys.at("acme").bytes()),
            encode_hex(vault.keys.issuer_keys.at("acme").bytes()));

  auto viewer = sign_in(platform_, folder_.path, "p-00000000000c", "viewer-password");
  ASSERT_TRUE(viewer.has_value()) << viewer.error();
  EXPECT_FALSE(can_write(*viewer));
  EXPECT_EQ(session_view(*viewer)["issuers"], Json::array({"globex"}));

  // The recovery entry signs in through the same call, with the recovery key in place of a
  // password. It becomes a full admin session but is not a person with private media, hence no own
  // key.
  auto recovery = sign_in(platform_, folder_.path, "recovery", kRecoveryText);
  ASSERT_TRUE(recovery.has_value()) << recovery.error();
  EXPECT_TRUE(is_admin(*recovery));
  EXPECT_FALSE(recovery->keys.own_key.has_value());
  const Json profile = session_view(*recovery);
  EXPECT_EQ(profile["id"], "recovery");
  EXPECT_EQ(profile["name"], "Recovery key");
  EXPECT_EQ(profile["allIssuers"], true);
  EXPECT_EQ(profile["rights"], role_rights("admin", nullptr));
}

TEST_F(SignIn, RefusalsNameWhatWentWrong) {
  TestVault vault(platform_);
  vault.add("p-00000000000d", "No Access", "editor", "all", "noaccess-password");
  vault.person(0)["mustChange"] = true;  // outside the signature: not a refusal
  vault.write(folder_.path);
  Json written = read_vault(folder_.path).value();
  // Index 3 is the person added above, after the three that TestVault starts with. Without the
  // shared grant their password is still right, so the refusal has to come from the later check on
  // access.
  written["people"][3]["grants"].erase("shared");
  // Taking a grant away changes the signed payload; re-sign as the admin would.
  sign_vault(written, *vault.keys.admin_key);
  ASSERT_TRUE(write_vault(folder_.path, written).has_value());

  struct Case {
    const char* person;
    std::string password;
    const char* expected;
  };
  // An unknown id, a wrong password and a wrong recovery key each have their own sentence. The
  // recovery row differs from the right key in its last character, and the "admin-password" given
  // for the editor shows that one person's password does not open another's ring.
  const Case cases[] = {
      {"p-00000000000z", "admin-password", "Unknown person."},
      {"", "admin-password", "Unknown person."},
      {"p-00000000000a", "admin-passwor", "Wrong password."},
      {"p-00000000000b", "admin-password", "Wrong password."},
      {"recovery", "ABCD-EFGH-JKMN-PQRS-TVWX-YZ01-2345-678U", "That recovery key is not right."},
      {"p-00000000000d", "noaccess-password", "This person has no access to the data."},
  };
  for (const Case& c : cases) {
    auto session = sign_in(platform_, folder_.path, c.person, c.password);
    EXPECT_EQ(session ? std::string("signed in") : session.error(), c.expected) << c.person;
  }
  auto changing = sign_in(platform_, folder_.path, "p-00000000000a", "admin-password");
  ASSERT_TRUE(changing.has_value()) << changing.error();
  EXPECT_TRUE(changing->must_change);

  // A role changed by hand breaks the signature for everyone.
  written["people"][2]["role"] = "admin";
  // Written without signing again. The edit is in the viewer's entry, yet the editor is refused,
  // because one signature covers the roles of all people.
  ASSERT_TRUE(write_vault(folder_.path, written).has_value());
  EXPECT_EQ(sign_in(platform_, folder_.path, "p-00000000000b", "editor-password").error(),
            "vault.json was changed outside the app, so it is not trusted.");

  // A damaged grant of the person's own ends the sign-in with the grant's sentence.
  written = vault.vault;
  // "AAAA" is valid base64 but decodes to just three bytes, too few for an encrypted key. Signing
  // afterwards lets the document pass the signature check, so the failure comes from opening the
  // grant.
  written["people"][1]["grants"]["issuer:acme"] = "AAAA";
  sign_vault(written, *vault.keys.admin_key);
  ASSERT_TRUE(write_vault(folder_.path, written).has_value());
  EXPECT_EQ(sign_in(platform_, folder_.path, "p-00000000000b", "editor-password").error(),
            "A key could not be opened.");

  fs::remove(folder_.path / "vault.json");
  // Compared by its beginning, since the rest of the message comes from the system.
  EXPECT_TRUE(sign_in(platform_, folder_.path, "p-00000000000a", "admin-password")
                  .error()
                  .starts_with("Could not read the vault: "));
}

TEST_F(SignIn, RecoveryKeysAreReadTheWayPeopleTypeThem) {
  TestVault vault(platform_);
  vault.write(folder_.path);
  // The last two spellings contain letters that stand in for digits: "YZ0I" and "YZOL" both
  // normalise to YZ01. Lower case, spaces and missing dashes make no difference either.
  for (const char* typed : {"abcd-efgh-jkmn-pqrs-tvwx-yz01-2345-6789",
                            "ABCD EFGH JKMN PQRS TVWX YZ01 2345 6789",
                            "ABCDEFGHJKMNPQRSTVWXYZ0I23456789", "ABCD-EFGH-JKMN-PQRS-TVWX-YZOL-2345-6789"}) {
    auto session = sign_in(platform_, folder_.path, "recovery", typed);
    EXPECT_TRUE(session.has_value()) << typed << ": " << session.error();
  }
}

TEST_F(SignIn, AKeyRingNamingAReplacedAdminKeyFollowsTheChainAndIsRewritten) {
  TestVault vault(platform_);
  // Saved before the rotations, because vault.keys.admin_key then holds the newest key. Passing it
  // to add() makes a ring that still names the first admin key, two replacements behind.
  const PublicKey first = vault.keys.admin_key->public_key;
  vault.rotate_admin_key();
  vault.rotate_admin_key();
  vault.add("p-00000000000e", "Old Hand", "editor", "all", "oldhand-password", Json::object(), first);
  vault.write(folder_.path);
  // The first key and its two replacements.
  ASSERT_EQ(vault.vault["adminChain"].size(), 3u);

  auto session = sign_in(platform_, folder_.path, "p-00000000000e", "oldhand-password");
  ASSERT_TRUE(session.has_value()) << session.error();
  // The session trusts the newest key, reached from the old one in the ring by following the
  // chain.
  EXPECT_EQ(session->keys.trusted_admin_key, vault.keys.admin_key->public_key);

  // The ring now names the newest admin key; the signature still holds.
  const Json after = read_vault(folder_.path).value();
  const Json& entry = after["people"][3];
  const auto salt = decode_base64(get_text_field(entry, "salt")).value();
  const SecretKey key = derive_password_key("oldhand-password", byte_span(salt), kTinyKdf).value();
  // Opened from the file with a freshly derived key, so this checks what was written to disk and
  // not what the session remembers.
  const auto ring = open_key_ring(key, "p-00000000000e", get_text_field(entry, "keyring"), "x");
  ASSERT_TRUE(ring.has_value()) << ring.error();
  EXPECT_EQ(ring->admin_pub, vault.keys.admin_key->public_key);
  // The person is an editor without the admin key and could not have signed again, so rewriting a
  // ring must leave the existing signature valid.
  EXPECT_TRUE(verify_vault_signature(after, vault.keys.admin_key->public_key).has_value());
  EXPECT_EQ(after["people"][0], vault.vault["people"][0]);  // nobody else's entry changed

  // A document re-signed by a key that is not on the chain is refused.
  TestVault stranger(platform_);
  Json forged = after;
  // The forged document is consistent in itself: it names the stranger's key and carries that
  // key's signature. It is still refused, because trust starts from the key inside the person's
  // ring and no chain link leads from there to the stranger.
  forged["public"]["admin"] = encode_base64(stranger.keys.admin_key->public_key);
  sign_vault(forged, *stranger.keys.admin_key);
  ASSERT_TRUE(write_vault(folder_.path, forged).has_value());
  EXPECT_EQ(sign_in(platform_, folder_.path, "p-00000000000e", "oldhand-password").error(),
            "vault.json was changed outside the app, so it is not trusted.");
}

TEST_F(SignIn, FailedAttemptsWaitLongerAndAreRecorded) {
  TestVault vault(platform_);
  vault.write(folder_.path);
  for (int attempt = 1; attempt <= 10; ++attempt) {
    EXPECT_EQ(unlock("p-00000000000b", "guess").error(), "Wrong password.");
  }
  // No wait for the first three; then 1, 2, 4, 8, 16 and 30 seconds, whoever tries.
  EXPECT_EQ(waits_, (std::vector<long>{1, 2, 4, 8, 16, 30, 30}));
  EXPECT_EQ(failed_sign_ins().count(), 10u);
  ASSERT_EQ(recorded_.size(), 10u);
  EXPECT_EQ(recorded_[0].action, "signin.failed");
  EXPECT_EQ(recorded_[0].user, (Json{{"id", "p-00000000000b"}, {"name", "Ed Editor"}}));
  EXPECT_EQ(recorded_[0].detail, Json::object());

  waits_.clear();
  ASSERT_TRUE(unlock("p-00000000000a", "admin-password").has_value());
  // The count is not kept per person: the admin's first attempt waits 30 seconds for the editor's
  // ten failures. Success then clears it, so the next wrong guess does not wait at all.
  EXPECT_EQ(waits_, std::vector<long>{30});
  EXPECT_EQ(failed_sign_ins().count(), 0u);
  waits_.clear();
  EXPECT_FALSE(unlock("p-00000000000a", "guess").has_value());
  EXPECT_TRUE(waits_.empty());

  recorded_.clear();
  (void)unlock("p-gone", "guess");
  (void)unlock("recovery", "guess");
  ASSERT_EQ(recorded_.size(), 2u);
  // An id that is not in the vault is recorded too, with the id doubling as the name, since there
  // is no entry to take a name from.
  EXPECT_EQ(recorded_[0].user, (Json{{"id", "p-gone"}, {"name", "p-gone"}}));
  EXPECT_EQ(recorded_[1].user, (Json{{"id", "recovery"}, {"name", "Recovery key"}}));
}

TEST_F(SignIn, ParallelAttemptsEachWaitTheirOwnTime) {
  std::vector<long> table;
  for (std::uint32_t failed = 0; failed <= 9; ++failed) table.push_back(sign_in_wait(failed).count());
  // The index is the number of earlier failures. From 3 on the wait doubles; 8 failures would give
  // 32 seconds and are held at 30.
  EXPECT_EQ(table, (std::vector<long>{0, 0, 0, 1, 2, 4, 8, 16, 30, 30}));

  TestVault vault(platform_);
  vault.write(folder_.path);
  std::mutex mutex;
  std::vector<long> waits;
  // The fixture's recorders append to plain vectors without a lock, which would be a data race
  // with several threads. This one locks its own mutex, and the activity writer below stores
  // nothing.
  services_.wait = [&](std::chrono::seconds s) {
    std::lock_guard lock(mutex);
    waits.push_back(s.count());
  };
  set_activity_writer([](const fs::path&, const Json&, std::string_view, std::string_view,
                         const Json&, const PublicKey*) -> std::expected<void, std::string> {
    return {};
  });
  // Eight attempts at once: each is counted before its password is checked, so no two
  // read the same count and none slips through without its wait.
  std::vector<std::thread> attempts;
  for (int n = 0; n < 8; ++n) {
    attempts.emplace_back([&] {
      // Each thread gets its own test platform; the folder and the services are the parts they
      // share.
      VaultTestPlatform platform;
      auto answer = vault_unlock(platform, folder_.path, "p-00000000000b", "guess", services_);
      EXPECT_EQ(answer.error(), "Wrong password.");
    });
  }
  // Joining comes before the waits are read and before the locals captured by reference go out of
  // scope.
  for (std::thread& attempt : attempts) attempt.join();
  std::sort(waits.begin(), waits.end());
  // Sorted because the threads finish in no fixed order. The eight attempts see the counts 0 to 7,
  // one each: three without a wait, then 1, 2, 4, 8 and 16. A count read twice would show up as a
  // repeated or missing value.
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16}));
  EXPECT_EQ(failed_sign_ins().count(), 8u);
}

TEST_F(SignIn, UnlockPutsTheSessionInTheSlotAndLockTakesItOut) {
  TestVault vault(platform_);
  vault.write(folder_.path);

  auto editor = unlock("p-00000000000b", "editor-password");
  ASSERT_TRUE(editor.has_value()) << editor.error();
  // The answer of an unlock is the profile of the session, while the session with its keys stays
  // in the slot.
  EXPECT_EQ((*editor)["id"], "p-00000000000b");
  auto recovery = unlock("recovery", "abcd efgh jkmn pqrs tvwx yz01 2345 6789");
  ASSERT_TRUE(recovery.has_value()) << recovery.error();
  {
    // The block frees the slot again before vault_lock needs it.
    SessionLock lock = lock_session();
    ASSERT_NE(lock.session(), nullptr);
    EXPECT_EQ(lock.session()->id, "recovery");
  }
  // A new sign-in replaces the old one without a sign-out entry for it.
  EXPECT_EQ(actions(), (std::vector<std::string>{"signin", "signin.recovery"}));
  EXPECT_EQ(recorded_[0].user, (Json{{"id", "p-00000000000b"}, {"name", "Ed Editor"}}));

  // Locking takes the session out and records the sign-out under the person who was signed in, so
  // their id and name have to be read before the session is gone. The given reason is passed on in
  // the detail.
  vault_lock(folder_.path, "idle");
  EXPECT_EQ(lock_session().require_session().error(), "locked: sign in first.");
  ASSERT_EQ(recorded_.size(), 3u);
  EXPECT_EQ(recorded_[2].action, "signout");
  EXPECT_EQ(recorded_[2].user, (Json{{"id", "recovery"}, {"name", "Recovery key"}}));
  EXPECT_EQ(recorded_[2].detail, (Json{{"reason", "idle"}}));

  vault_lock(folder_.path, "button");  // nobody signed in: nothing at all
  EXPECT_EQ(recorded_.size(), 3u);
}

TEST_F(SignIn, AnAdminsSignInGivesMissingPrivateMediaKeys) {
  TestVault vault(platform_);
  vault.write(folder_.path);
  // An admin and an editor who never received a private media key.
  Json written = vault.vault;
  // People 0 and 1 are the admin and the editor; the viewer at index 2 keeps their key and serves
  // as the unchanged case.
  for (int n : {0, 1}) {
    written["people"][n].erase("own");
    written["people"][n].erase("ownEscrow");
  }
  sign_vault(written, *vault.keys.admin_key);
  ASSERT_TRUE(write_vault(folder_.path, written).has_value());

  // Runs before the admin's sign-in, since afterwards there would be no missing key left to show
  // that an editor's sign-in does not fill the gap.
  ASSERT_TRUE(unlock("p-00000000000b", "editor-password").has_value());  // not an admin
  EXPECT_EQ(get_text_field(read_vault(folder_.path).value()["people"][1], "own"), "");

  ASSERT_TRUE(unlock("p-00000000000a", "admin-password").has_value());
  const Json after = read_vault(folder_.path).value();
  // Adding the keys changes the document, and it must still verify under the same admin key
  // afterwards.
  EXPECT_TRUE(verify_vault_signature(after, vault.keys.admin_key->public_key).has_value());
  for (int n : {0, 1}) {
    EXPECT_NE(get_text_field(after["people"][n], "own"), "");
    EXPECT_NE(get_text_field(after["people"][n], "ownEscrow"), "");
  }
  EXPECT_EQ(after["people"][2]["own"], written["people"][2]["own"]);  // kept as it was
  {
    SessionLock lock = lock_session();
    ASSERT_NE(lock.session(), nullptr);
    // The key was created after this session's own grants had been read, so the session in the
    // slot has to be brought up to date as well as the file.
    ASSERT_TRUE(lock.session()->keys.own_key.has_value());  // recovered from the escrow
    EXPECT_EQ(lock.session()->keys.own_key->first, "own:p-00000000000a");
  }
  // The admin's next sign-in opens the very key the escrow gave.
  auto again = sign_in(platform_, folder_.path, "p-00000000000a", "admin-password");
  // sign_in leaves the slot alone, so the earlier session is still there for comparison. Equal
  // bytes prove that the copy in "own" and the one in the escrow are the same key.
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(encode_hex(again->keys.own_key->second.bytes()),
            encode_hex(lock_session().session()->keys.own_key->second.bytes()));
  // Two entries for two unlocks: handing out the media keys writes no entry of its own, and the
  // direct sign_in writes none either.
  EXPECT_EQ(actions(), (std::vector<std::string>{"signin", "signin"}));
}

TEST_F(SignIn, AnInterruptedKeyReplacementIsFinishedOrRecordedAsFailed) {
  TestVault vault(platform_);
  // Added before the vault is written, so the file grants "next:shared" beside the current shared
  // key, the state an interrupted rotation leaves behind.
  vault.keys.next_keys.emplace("shared", random_key(platform_).value());
  vault.write(folder_.path);

  // Left as it is, the sign-in finishes the rotation itself: the pending key is promoted and
  // "vault.json" no longer grants it.
  services_.finish_key_rotation = SignInServices{}.finish_key_rotation;
  ASSERT_TRUE(unlock("p-00000000000a", "admin-password").has_value());
  EXPECT_EQ(actions(), (std::vector<std::string>{"signin"}));
  const Json finished = read_vault(folder_.path).value();
  EXPECT_FALSE(finished["people"][0]["grants"].contains("next:shared"));
  // The session in the slot must already use the promoted key, or it would go on with the shared
  // key that has just been replaced.
  EXPECT_EQ(encode_hex(lock_session().session()->keys.shared_key.bytes()),
            encode_hex(vault.keys.next_keys.at("shared").bytes()));
  EXPECT_TRUE(lock_session().session()->keys.next_keys.empty());

  // Pending again, with services that only watch.
  vault.write(folder_.path);
  recorded_.clear();

  // An editor holds the pending key too, but only an admin's sign-in finishes the work.
  std::vector<std::string> finished_by;
  services_.finish_key_rotation = [&](Platform&, const fs::path&, SignedInSession& session)
      -> std::expected<void, std::string> {
    finished_by.push_back(session.id);
    // The service is handed the session with the pending key still in it, which is what it needs
    // to finish the work.
    EXPECT_EQ(session.keys.next_keys.count("shared"), 1u);
    return {};
  };
  recorded_.clear();
  ASSERT_TRUE(unlock("p-00000000000b", "editor-password").has_value());
  ASSERT_TRUE(unlock("p-00000000000a", "admin-password").has_value());
  EXPECT_EQ(finished_by, std::vector<std::string>{"p-00000000000a"});
  EXPECT_EQ(actions(), (std::vector<std::string>{"signin", "signin"}));

  // A failing rotation does not refuse the sign-in: the session is opened first and the error
  // follows as an entry of its own. The recovery key counts as an admin here, so its sign-in tries
  // the rotation as well.
  services_.finish_key_rotation = [](Platform&, const fs::path&, SignedInSession&)
      -> std::expected<void, std::string> { return std::unexpected(std::string("Disk full.")); };
  recorded_.clear();
  ASSERT_TRUE(unlock("recovery", kRecoveryText).has_value());
  EXPECT_EQ(actions(), (std::vector<std::string>{"signin.recovery", "keys.replace.failed"}));
  EXPECT_EQ(recorded_[1].detail, (Json{{"error", "Disk full."}}));
}

TEST_F(SignIn, NoLockIsHeldWhileWaitingOrCheckingThePassword) {
  TestVault vault(platform_);
  vault.write(folder_.path);
  // Three failures use up the attempts without a wait, so the next one is sure to call the wait
  // service and run the check inside it.
  for (int n = 0; n < 3; ++n) (void)unlock("p-00000000000b", "guess");

  // During the wait both locks are free for other threads; the attempt is already counted.
  bool free_while_waiting = false;
  // A second thread takes the session lock and reads the counter while the attempt waits. It must
  // see 4, the three earlier failures plus the attempt in progress, which is counted before it
  // waits.
  services_.wait = [&](std::chrono::seconds) {
    auto other = std::async(std::launch::async, [] {
      SessionLock lock = lock_session();
      return failed_sign_ins().count();
    });
    // get() is reached only when the future is ready, so a blocked thread leaves the flag false at
    // this point.
    free_while_waiting = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready &&
                         other.get() == 4u;
  };
  EXPECT_EQ(unlock("p-00000000000b", "guess").error(), "Wrong password.");
  EXPECT_TRUE(free_while_waiting);

  // While another command holds the session lock, a password is still checked.
  services_.wait = [](std::chrono::seconds) {};
  // Held by this thread while the attempt runs on another one. A wrong password must be answered
  // without the session lock, or a slow password check would hold up other commands.
  SessionLock held = lock_session();
  auto attempt = std::async(std::launch::async, [&] { return unlock("p-00000000000b", "guess"); });
  // The result is saved before the lock is released, because afterwards even an attempt that had
  // been stuck would finish. Releasing has to come before get(), which would otherwise wait
  // forever for it.
  const bool answered = attempt.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  { SessionLock released = std::move(held); }  // let a stuck attempt finish either way
  EXPECT_TRUE(answered);
  EXPECT_EQ(attempt.get().error(), "Wrong password.");
}

}  // namespace
}  // namespace lw
