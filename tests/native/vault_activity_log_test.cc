/*
 * Checks the activity log from writing to reading: entries are sealed to the vault's public audit
 * key, appended to log/audit.log, and opened again with the admin's keys. A line carries a
 * sequence number and the hash of the line before it, and much of the work here is to damage that
 * chain and compare the exact problems reported. The fixture writes a signed vault and prepares an
 * admin session, but leaves the process-wide session empty. A test that needs someone signed in
 * must install a session itself, and may move the fixture's admin into it.
 */
#include "vault/activity_log.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "main/helpers.h"
#include "vault/base64.h"
#include "vault/crypto.h"
#include "vault/session_binding.h"
#include "vault/vault_document.h"
#include "vault_test_platform.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using vault_testing::ScratchFolder;
using vault_testing::VaultTestPlatform;

// The "prev" of an entry with nothing before it: 64 zeros, as long as a SHA-256 hash in hex.
const std::string kZeros(64, '0');

// The log's lines without their line ends, blank ones included.
std::vector<std::string> lines_of(const std::string& text) {
  // A closing "\n" adds no empty last line, while text without one still yields its tail: "a\n\nb"
  // gives "a", "" and "b".
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // With no further line end, `end` is npos and the count is huge; substr cuts it to what
    // remains, and the break below must come before `end + 1` wraps to 0.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Puts "\n" after each line, the last included, so it undoes lines_of only for text that ends in a
// line end.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The problems of a checked log as "line:seq:problem" texts ("-" for no seq).
std::vector<std::string> problems_of(const Json& reply) {
  // The line number is the place in the file and the seq is what that line claims. They part ways
  // after a deletion: "3:4:..." is the third line, carrying number 4.
  std::vector<std::string> found;
  for (const Json& problem : reply["problems"]) {
    found.push_back(std::to_string(problem["line"].get<std::uint64_t>()) + ":" +
                    (problem.contains("seq") ? std::to_string(problem["seq"].get<std::uint64_t>())
                                             : std::string("-")) +
                    ":" + problem["problem"].get<std::string>());
  }
  return found;
}

// Targets are sealed inside the box, so a target listed here also shows that its entry was opened.
std::vector<std::string> targets_of(const Json& reply) {
  std::vector<std::string> found;
  for (const Json& entry : reply["entries"]) found.push_back(entry["target"]);
  return found;
}

// A protected folder whose vault names an audit key, and an admin session holding it.
class ActivityLog : public ::testing::Test {
 protected:
  // The audit key pair has to exist before write_audit_key runs, which publishes its public half
  // and binds admin_ to the resulting vault.
  void SetUp() override {
    (void)lock_session().take();
    admin_.id = "p-00000000000a";
    admin_.name = "Ann Admin";
    admin_.role = "admin";
    admin_.keys.audit_key = generate_box_key_pair(platform_).value();
    admin_.keys.trusted_admin_key = admin_key_.public_key;
    write_audit_key(admin_.keys.audit_key->public_key);
  }
  // Empties the shared session, so one installed by this test can't reach the next test in the
  // same process.
  void TearDown() override { (void)lock_session().take(); }

  // A vault naming the audit key, signed by the admin key; the admin is bound to it.
  void write_audit_key(const PublicKey& audit) {
    Json vault{{"format", "ledgerwick-vault"},
               {"version", 1},
               {"workspace", "00112233445566778899aabbccddeeff"},
               {"public", {{"audit", encode_base64(audit)}}}};
    // The signature is made once the fields are complete, and the session is bound to the same
    // document that was written. A test that replaces the audit key has to go through here again
    // to keep vault and session in step.
    sign_vault(vault, admin_key_);
    ASSERT_TRUE(write_vault(folder_.path, vault).has_value());
    bind_session(admin_, folder_.path, vault);
  }

  // A failed ASSERT here leaves only this helper: the test is marked as failed but runs on after
  // the call.
  void append(const std::string& target, const Json& detail = Json::object()) {
    const auto appended = append_audit(platform_, folder_.path,
                                       Json{{"id", admin_.id}, {"name", admin_.name}},
                                       "invoice.edit", target, detail);
    ASSERT_TRUE(appended.has_value()) << appended.error();
  }

  // Reads the file afresh at each call, so text taken before an append doesn't show the new line.
  std::string log_text() { return folder_.get("log/audit.log"); }
  Json check() { return check_activity_log(log_text(), admin_.keys); }

  VaultTestPlatform platform_;
  ScratchFolder folder_;
  // Members are built in the order they are declared and this initializer uses platform_, which
  // must therefore stay above it.
  SigningKeyPair admin_key_ = generate_key_pair(platform_).value();
  SignedInSession admin_;
};

TEST_F(ActivityLog, LinesAreSealedAndChained) {
  append("A-1", Json{{"issuer", "Acme"}});
  append("A-2");
  const std::vector<std::string> lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(log_text().ends_with("}\n"));

  const Json first = Json::parse(lines[0]);
  const Json second = Json::parse(lines[1]);
  EXPECT_EQ(first.dump(), lines[0]);  // compact, keys in byte order
  EXPECT_EQ(first["seq"], 1);
  EXPECT_EQ(first["prev"], kZeros);
  EXPECT_EQ(second["seq"], 2);
  // The hash covers the line as written but without its "\n", which is why lines_of strips the
  // line ends.
  EXPECT_EQ(second["prev"], hash_sha256_hex(lines[0]));

  // The box holds the entry's compact JSON and nothing readable outside it.
  const std::string box = decode_base64(first["box"].get<std::string>()).value();
  const auto opened = open_sealed_box(*admin_.keys.audit_key, byte_span(box));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->view(),
            R"({"action":"invoice.edit","detail":{"issuer":"Acme"},"t":1700000000,)"
            R"("target":"A-1","user":{"id":"p-00000000000a","name":"Ann Admin"}})");
  // Sealing adds a fixed number of bytes and no padding, so the length of a box follows that of
  // its entry.
  EXPECT_EQ(box.size(), opened->size() + kSealOverhead);
  EXPECT_EQ(log_text().find("Acme"), std::string::npos);

  const Json reply = check();
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["problems"], Json::array());
  ASSERT_EQ(reply["entries"].size(), 2u);
  EXPECT_EQ(reply["entries"][0]["seq"], 1);
  EXPECT_EQ(reply["entries"][1]["seq"], 2);
  EXPECT_EQ(reply["entries"][1]["target"], "A-2");
  EXPECT_EQ(reply["entries"][0]["user"]["name"], "Ann Admin");
}

TEST_F(ActivityLog, TheCheckFindsEveryKindOfTampering) {
  for (const char* target : {"1", "2", "3", "4", "5"}) append(target);
  const std::vector<std::string> lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 5u);
  std::string edited_box = lines[1];
  // `"box":"` is 7 characters long, so + 10 lands on the fourth character of the box. Trading one
  // base64 letter for another keeps the line valid JSON with its number intact; only the box stops
  // opening, and the next line's hash stops matching.
  const std::size_t at = edited_box.find("\"box\":\"") + 10;
  edited_box[at] = edited_box[at] == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> problems;
    std::vector<std::string> targets;
  };
  // The expected number follows the line just seen, not the highest so far. In the swapped case
  // the numbers run 1, 3, 2, 4: 3 skips 2, 2 goes backwards, and 4 after 2 skips 3. A gap is
  // reported without a second complaint about the hash. An unparsable line uses up one number, so
  // entry 3 after it shows only a hash mismatch, whereas "[1,2]" counts as number 0 and makes
  // entry 2 look as if 1 were missing.
  const Case cases[] = {
      {"untouched", lines, {}, {"1", "2", "3", "4", "5"}},
      {"line 3 deleted",
       {lines[0], lines[1], lines[3], lines[4]},
       {"3:4:Entries 3 to 3 are missing."},
       {"1", "2", "4", "5"}},
      {"box of line 2 edited",
       {lines[0], edited_box, lines[2], lines[3], lines[4]},
       {"2:2:This entry can't be read.", "3:3:The entry before this one was changed."},
       {"1", "3", "4", "5"}},
      {"lines 2 and 3 swapped",
       {lines[0], lines[2], lines[1], lines[3]},
       {"2:3:Entries 2 to 2 are missing.", "3:2:Entries are out of order.",
        "4:4:Entries 3 to 3 are missing."},
       {"1", "3", "2", "4"}},
      {"blank lines counted but skipped",
       {"", lines[0], "  \t", lines[1], lines[2] + "\r"},
       {},
       {"1", "2", "3"}},
      {"a line that is not JSON counts as one entry",
       {lines[0], "{not json", lines[2], lines[3]},
       {"2:-:This line is damaged.", "3:3:The entry before this one was changed."},
       {"1", "3", "4"}},
      {"JSON without a sequence number",
       {lines[0], "[1,2]", lines[1]},
       {"2:0:Entries are out of order.", "2:0:This entry can't be read.",
        "3:2:Entries 1 to 1 are missing."},
       {"1", "2"}},
      {"the first line removed",
       {lines[1], lines[2]},
       {"1:2:Entries 1 to 1 are missing."},
       {"2", "3"}},
  };
  for (const Case& c : cases) {
    const Json reply = check_activity_log(joined(c.lines), admin_.keys);
    EXPECT_EQ(problems_of(reply), c.problems) << c.name;
    EXPECT_EQ(targets_of(reply), c.targets) << c.name;
    EXPECT_EQ(reply["ok"], c.problems.empty()) << c.name;
  }
  // Bytes that are not UTF-8 damage only their own line.
  const Json reply = check_activity_log(joined({lines[0], "\xff\xfe", lines[2]}), admin_.keys);
  EXPECT_EQ(problems_of(reply),
            (std::vector<std::string>{"2:-:This line is damaged.",
                                      "3:3:The entry before this one was changed."}));
  EXPECT_EQ(targets_of(reply), (std::vector<std::string>{"1", "3"}));
}

TEST_F(ActivityLog, AppendingChainsToWhateverIsLast) {
  // A torn last line: the next entry starts a line of its own and chains to it.
  folder_.put("log/audit.log", "\n\ntorn write");
  append("after");
  std::vector<std::string> lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "torn write");
  const Json next = Json::parse(lines[3]);
  EXPECT_EQ(next["prev"], hash_sha256_hex("torn write"));
  // The torn line has no number to continue from, so numbering starts at 1 although the hash still
  // chains to it.
  EXPECT_EQ(next["seq"], 1);

  // An entry whose line the next append could not read whole is never written.
  const auto big = append_audit(platform_, folder_.path, Json::object(), "invoice.edit", "big",
                                Json{{"text", std::string(50'000, 'x')}});
  // Base64 turns 3 bytes into 4 characters: 50,000 bytes become over 66,600, past the 65,536 that
  // an append reads back, while the 40,000 below become about 53,400 and fit.
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error(), "The log entry is too long to be written.");
  append("fits", Json{{"text", std::string(40'000, 'x')}});
  append("small");
  lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_GT(lines[4].size(), 50'000u);
  EXPECT_EQ(Json::parse(lines[5])["prev"], hash_sha256_hex(lines[4]));
  // "after" took 1 and "fits" took 2; the refused entry used up no number.
  EXPECT_EQ(Json::parse(lines[5])["seq"], 3);

  // Blank lines and a "\r" at the end are passed over.
  folder_.put("log/audit.log", log_text() + "\r\n  \n");
  // The text added above forms two blank lines after entry 3, so lines[5] keeps its index and is
  // still the one to chain to.
  append("last");
  lines = lines_of(log_text());
  EXPECT_EQ(Json::parse(lines.back())["prev"], hash_sha256_hex(lines[5]));
  EXPECT_EQ(Json::parse(lines.back())["seq"], 4);
}

TEST_F(ActivityLog, AppendingReadsOnlyTheLast64KiB) {
  // A last line of 64 MiB, planted from outside: only its last 64 KiB are read, and the
  // next entry chains to that part of it.
  const std::string huge(std::size_t{64} << 20, 'y');
  folder_.put("log/audit.log", huge + "\n");
  append("after");
  const std::string text = log_text();
  // Skips the huge line and its "\n", then leaves out the final "\n" too, hence the 2 taken from
  // the length.
  const std::string after = text.substr(huge.size() + 1, text.size() - huge.size() - 2);
  // The 65,536 bytes read include the closing "\n", which leaves 65,535 of the "y" characters to
  // hash.
  EXPECT_EQ(Json::parse(after)["prev"], hash_sha256_hex(std::string(65535, 'y')));
  EXPECT_EQ(Json::parse(after)["seq"], 1);
}

TEST_F(ActivityLog, ConcurrentAppendsKeepOneChain) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      // Each thread has a platform of its own and takes no lock here, so keeping the appends apart
      // is up to append_audit. Two appends that read the same last line would repeat a number and
      // show up as a problem.
      VaultTestPlatform platform;
      for (int i = 0; i < 10; ++i) {
        (void)append_audit(platform, folder_.path, Json{{"id", "x"}, {"name", "X"}}, "signin.failed",
                           "", Json::object());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const Json reply = check();
  EXPECT_EQ(reply["problems"], Json::array());
  // The threads discard their results, so a failed append is noticed only here: 4 threads times 10
  // entries must give 40.
  EXPECT_EQ(reply["entries"].size(), 40u);
}

TEST_F(ActivityLog, OldEntriesOpenWithRetiredAuditKeys) {
  append("before");
  // The audit key is replaced; the admin keeps the old one as a retired key.
  BoxKeyPair old_key = std::move(*admin_.keys.audit_key);
  admin_.keys.audit_key = generate_box_key_pair(platform_).value();
  write_audit_key(admin_.keys.audit_key->public_key);
  append("after");

  EXPECT_EQ(problems_of(check()), (std::vector<std::string>{"1:1:This entry can't be read."}));
  admin_.keys.retired_audit_keys.push_back(std::move(old_key));
  const Json reply = check();
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(targets_of(reply), (std::vector<std::string>{"before", "after"}));
}

TEST_F(ActivityLog, AppendFailuresAreSentences) {
  // A plain file named "log" keeps the folder of that name from being made.
  folder_.put("log", "a file where the folder belongs");
  const auto blocked = append_audit(platform_, folder_.path, Json::object(), "signin", "", {});
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().starts_with("Could not write the log: ")) << blocked.error();

  ScratchFolder plain;
  EXPECT_TRUE(append_audit(platform_, plain.path, Json::object(), "signin", "", {})
                  .error()
                  .starts_with("Could not read the vault: "));
  // This vault can be read but names no audit key, which is reported as a key of the wrong length.
  ASSERT_TRUE(write_vault(plain.path, Json{{"format", "ledgerwick-vault"}, {"version", 1}}).has_value());
  EXPECT_EQ(append_audit(platform_, plain.path, Json::object(), "signin", "", {}).error(),
            "The vault is damaged (a key has the wrong length).");
  // The file named "log" still blocks writing in folder_, yet the random failure is the error
  // returned: the entry is sealed before the log is touched.
  platform_.random_failure = "no entropy";
  EXPECT_EQ(append_audit(platform_, folder_.path, Json::object(), "signin", "", {}).error(),
            "Could not get random bytes from the system: no entropy");
  EXPECT_FALSE(folder_.has("log/audit.log"));
}

TEST_F(ActivityLog, VaultLogNeedsAnAdminSession) {
  EXPECT_EQ(vault_log(folder_.path).error(), "locked: sign in first.");

  SignedInSession editor;
  editor.id = "p-00000000000b";
  editor.role = "editor";
  // The editor gets the same trusted key and binding as an admin, so the role alone is left as the
  // ground for refusal.
  editor.keys.trusted_admin_key = admin_key_.public_key;
  bind_session(editor, folder_.path, read_vault(folder_.path).value());
  lock_session().install(std::move(editor));
  EXPECT_EQ(vault_log(folder_.path).error(), "Only an admin can read the activity log.");

  // Replaces the editor's session. admin_ is moved from here and its keys can't be used in the
  // rest of the test.
  lock_session().install(std::move(admin_));
  // No log yet: an empty, unbroken log.
  EXPECT_EQ(vault_log(folder_.path).value(),
            Json::parse(R"({"entries":[],"ok":true,"problems":[]})"));
  // A folder in the log's place exists but can't be read as a file, which must be an error and not
  // pass for the empty log above.
  fs::create_directories(folder_.path / "log" / "audit.log");
  EXPECT_TRUE(vault_log(folder_.path).error().starts_with(
      "Could not read " + (folder_.path / "log" / "audit.log").string() + ": "));
}

TEST_F(ActivityLog, LogEventChecksTheEntryAndTheSession) {
  ScratchFolder plain;
  // A folder without a vault has no log to keep: the call succeeds, needs no session and creates
  // nothing.
  EXPECT_TRUE(log_event(platform_, plain.path, "invoice.paid", "A-1", Json::object()).has_value());
  EXPECT_TRUE(fs::is_empty(plain.path));

  EXPECT_EQ(log_event(platform_, folder_.path, "invoice.paid", "A-1", Json::object()).error(),
            "locked: sign in first.");
  lock_session().install(std::move(admin_));

  struct Case {
    std::string action;
    std::string target;
    Json detail;
    bool valid;
  };
  const std::string detail_1990(1990, 'x');  // {"a":"..."} is 8 bytes more
  // The cases sit on both sides of each limit: 200 characters for a target, 40 for an action, and
  // 2,000 bytes for the detail as JSON (1,990 + 2 + 8 passes, one more fails). Capitals, digits
  // and an empty action are refused; a null detail is accepted.
  const Case cases[] = {
      {"invoice.paid", std::string(200, 't'), Json::object(), true},
      {"invoice.paid", std::string(201, 't'), Json::object(), false},
      {"Invoice.paid", "A-1", Json::object(), false},
      {"invoice2", "A-1", Json::object(), false},
      {"", "A-1", Json::object(), false},
      {std::string(40, 'a'), "", nullptr, true},
      {std::string(41, 'a'), "", nullptr, false},
      {"issuer.add", "", Json{{"a", detail_1990 + "xx"}}, true},
      {"issuer.add", "", Json{{"a", detail_1990 + "xxx"}}, false},
  };
  std::size_t written = 0;
  for (const Case& c : cases) {
    const auto logged = log_event(platform_, folder_.path, c.action, c.target, c.detail);
    if (c.valid) {
      EXPECT_TRUE(logged.has_value()) << c.action << " " << c.target.size();
      ++written;
    } else {
      EXPECT_EQ(logged.error(), "Invalid log entry.") << c.action << " " << c.target.size();
    }
  }
  const Json reply = vault_log(folder_.path).value();
  EXPECT_EQ(reply["ok"], true);
  // Equal counts show that the refused entries left nothing in the log.
  ASSERT_EQ(reply["entries"].size(), written);
  EXPECT_EQ(reply["entries"][0]["action"], "invoice.paid");
  // log_event is given no user, so the name and id come from the installed session.
  EXPECT_EQ(reply["entries"][0]["user"], Json::parse(R"({"id":"p-00000000000a","name":"Ann Admin"})"));
}

TEST_F(ActivityLog, AnInvalidEntryIsRefusedWithoutWaitingForTheSession) {
  SessionLock held = lock_session();  // another command is busy
  // Runs on a second thread while this one holds the session lock, so a check made only after
  // taking the lock would show as a timeout.
  auto refused = std::async(std::launch::async, [this] {
    return log_event(platform_, folder_.path, "Bad Action", "", Json::object());
  });
  ASSERT_EQ(refused.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(refused.get().error(), "Invalid log entry.");
}

TEST_F(ActivityLog, SignedInOnlyAppendsAndTheInstalledWriter) {
  append_activity_if_signed_in(platform_, folder_.path, "media.add", "dropped", Json::object());
  EXPECT_FALSE(folder_.has("log/audit.log"));

  {
    // The writer is available only while this object lives; once the block ends, record_activity
    // returns an error.
    ActivityLogInstallation installed(platform_);
    // The user is passed in, so this entry is recorded with nobody signed in, as a failed sign-in
    // requires.
    EXPECT_TRUE(record_activity(folder_.path, Json{{"id", "recovery"}, {"name", "R"}},
                                "signin.failed", "", Json::object())
                    .has_value());
    lock_session().install(std::move(admin_));
    append_activity_if_signed_in(platform_, folder_.path, "media.add", "kept", Json::object());
  }
  EXPECT_EQ(record_activity(folder_.path, Json::object(), "signin", "", Json::object()).error(),
            "The activity log is not available.");

  // Taken only after the calls above, which use the session themselves, and held while
  // read_activity_log works on the session it points to.
  SessionLock lock = lock_session();
  const Json reply = read_activity_log(folder_.path, *lock.session()).value();
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(targets_of(reply), (std::vector<std::string>{"", "kept"}));
  EXPECT_EQ(reply["entries"][0]["action"], "signin.failed");
  EXPECT_EQ(reply["entries"][1]["user"]["name"], "Ann Admin");
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

TEST_F(ActivityLog, ADeeplyNestedSealedEntryCannotBeReadAndTheReplyStillWrites) {
  // Anyone who reads the public audit key can seal an entry and plant it.
  const std::string deep = R"({"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  const std::string box =
      seal_key(platform_, admin_.keys.audit_key->public_key, byte_span(deep)).value();
  // Number 1 and the zero hash make the chain correct, so the content of the box is the only thing
  // left to report.
  const std::string line = Json{{"box", box}, {"prev", kZeros}, {"seq", 1}}.dump();
  const Json reply = check_activity_log(line + "\n", admin_.keys);
  EXPECT_EQ(problems_of(reply), std::vector<std::string>{"1:1:This entry can't be read."});
  EXPECT_EQ(reply["entries"], Json::array());
  EXPECT_FALSE(reply.dump().empty());
}

TEST_F(ActivityLog, TheLargestSequenceNumberIsOutOfOrderAndNeverWraps) {
  // The highest value of an unsigned 64-bit number, 2^64 - 1, kept as text to be pasted into the
  // JSON and the expected problems.
  const std::string largest = "18446744073709551615";
  append("first");
  const std::string first = lines_of(log_text())[0];
  // A planted line with the largest number, chained properly.
  const std::string planted = R"({"box":"","prev":")" + hash_sha256_hex(first) +
                              R"(","seq":)" + largest + "}";
  folder_.put("log/audit.log", first + "\n" + planted + "\n");
  append("after");
  const std::vector<std::string> lines = lines_of(log_text());
  ASSERT_EQ(lines.size(), 3u);
  // The next entry keeps the largest number rather than wrapping to 0.
  EXPECT_EQ(Json::parse(lines[2])["seq"].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_EQ(problems_of(check()),
            (std::vector<std::string>{"2:" + largest + ":Entries are out of order.",
                                      "2:" + largest + ":This entry can't be read.",
                                      "3:" + largest + ":Entries are out of order."}));

  // A line numbered 0 after the largest one is no way back into the chain either.
  const std::string zero = R"({"box":"","prev":")" + hash_sha256_hex(planted) + R"(","seq":0})";
  const Json reply = check_activity_log(first + "\n" + planted + "\n" + zero + "\n", admin_.keys);
  EXPECT_EQ(problems_of(reply)[2], "3:0:Entries are out of order.");
}

}  // namespace
}  // namespace lw
