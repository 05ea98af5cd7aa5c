/*
 * Exercises the sealed envelope around a stored blob and the data files built on it: sealing,
 * parsing, opening, key lookup, reading, writing and listing. Parsing checks the form of an
 * envelope; opening then compares its names, checks the signature against the trusted signing keys
 * and decrypts with a key from the session. The tests pin which message a failure gives: damaged,
 * changed outside the app, or no access. The fixture makes a temporary folder and an editor whose
 * signing key is trusted, and keeps back one data key the editor doesn't hold. The rotation test
 * changes the editor's keys and the trusted list, which is harmless because gtest builds a new
 * fixture for each test.
 */
#include "vault/protected_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "main/file_errors.h"
#include "main/helpers.h"
#include "vault/base64.h"
#include "vault_test_platform.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using vault_testing::VaultTestPlatform;

// Compared in full. The same sentence serves for a wrong kind, an untrusted signer, a wrong scope,
// a wrong key and altered bytes, so a caller can't tell from it which check failed.
constexpr const char* kSharedChanged =
    "The shared data file was changed outside the app, so it is not trusted.";
constexpr const char* kIssuerChanged =
    "An issuer's data file was changed outside the app, so it is not trusted.";

// An editor's keys in a folder with two issuers, of which the editor may see "acme".
class ProtectedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number and the test's name in the folder name keep tests that run at the same
    // time from sharing a folder.
    folder_ = fs::temp_directory_path() /
              ("lw-protected-" + std::to_string(std::random_device{}()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    signing_ = generate_key_pair(platform_).value();
    editor_.shared_key = random_key(platform_).value();
    editor_.issuer_keys.emplace("acme", random_key(platform_).value());
    // A clone, so that signing_ stays usable and tests can seal by hand with the same key the
    // editor writes with.
    editor_.signing_key = signing_.clone();
    // Held by the fixture and not added to editor_, so a test can seal a file the editor has no
    // key for.
    globex_key_ = random_key(platform_).value();
    // The public half of the editor's own signing key, so what editor_ writes opens unless a test
    // passes another list.
    trusted_ = {signing_.public_key};
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void write_text(const fs::path& path, const std::string& text) {
    // Lets a test write to a nested path without making the folders first; after SetUp there is
    // not even a "data" folder.
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the next line reads it.
    std::ofstream(path, std::ios::binary) << text;
  }

  // The envelope as the session would open a data file of `scope`.
  std::expected<SecretBytes, std::string> open_data(const std::string& text,
                                                    const std::string& scope,
                                                    const SessionKeys& keys) {
    // One display name goes to both parsing and opening, so errors of either stage speak of the
    // same file.
    const auto name = data_file_display_name(scope);
    auto file = parse_protected_file(text, name);
    // The parse error is passed on as it is. A test that expects the "changed outside" sentence
    // therefore also shows that parsing went through.
    if (!file) return std::unexpected(file.error());
    return open_envelope(*file, "data", scope, keys, trusted_, name);
  }

  VaultTestPlatform platform_;
  fs::path folder_;
  SigningKeyPair signing_;
  SessionKeys editor_;
  SecretKey globex_key_;
  std::vector<PublicKey> trusted_;
};

// ---- the envelope -----------------------------------------------------------------------

TEST_F(ProtectedFiles, TheEnvelopeIsCompactSignedAndBoundToItsHead) {
  const std::string content = R"({"invoices":[{"id":"a1"}]})";
  // The three texts are kind, id and key name, in that order. An issuer's data file uses its scope
  // for both id and key name, while a template, further down, has its own id under the key name
  // "shared".
  const std::string text = seal_protected_file(platform_, "data", "issuer:acme", "issuer:acme",
                                               editor_.issuer_keys.at("acme"), signing_,
                                               byte_span(content))
                               .value();
  EXPECT_TRUE(text.starts_with("{\"data\":\"")) << text;
  // The members stand in byte order of their names, without spaces, so the text between the two
  // base64 values is fixed and can be searched for as one piece.
  EXPECT_NE(text.find("\",\"id\":\"issuer:acme\",\"key\":\"issuer:acme\",\"kind\":\"data\",\"sig\":\""),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("\",\"v\":1}")) << text;
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);

  const ProtectedFile file = parse_protected_file(text, kIssuerDataFileName).value();
  EXPECT_EQ(file.kind, "data");
  EXPECT_EQ(file.id, "issuer:acme");
  EXPECT_EQ(file.key, "issuer:acme");
  // The blob is 40 bytes longer than what was sealed: the 26 bytes of content give 66.
  EXPECT_EQ(file.blob.size(), content.size() + 40);
  EXPECT_EQ(file.signature.size(), 64u);
  // The signature covers head, newline, blob bytes; the blob opens only under the head.
  const std::string head = "data:issuer:acme:issuer:acme";
  EXPECT_EQ(protected_file_head("data", "issuer:acme", "issuer:acme"), head);
  // Checked with the bare signature and decryption calls, not through open_envelope. If sealing
  // and opening changed the layout together, a round trip would still pass while files already in
  // a folder stopped opening.
  EXPECT_TRUE(verify_signature(signing_.public_key, byte_span(head + "\n" + file.blob),
                               file.signature));
  EXPECT_EQ(aead_decrypt(editor_.issuer_keys.at("acme"), byte_span(file.blob), head)->view(),
            content);
  EXPECT_EQ(open_data(text, "issuer:acme", editor_)->view(), content);
}

TEST_F(ProtectedFiles, ParsingRefusesBrokenEnvelopesAsDamaged) {
  const std::string good =
      seal_protected_file(platform_, "template", "acme-blue", "shared", editor_.shared_key,
                          signing_, byte_span("zip bytes"))
          .value();
  Json envelope = Json::parse(good);
  // Changes one member of a good envelope and leaves the rest alone, so a failure can be laid to
  // that member. A null value removes the member instead of storing JSON null.
  auto with = [&](const char* member, Json value) {
    Json changed = envelope;
    if (value.is_null()) {
      changed.erase(member);
    } else {
      changed[member] = value;
    }
    return changed.dump();
  };
  const std::string sig = envelope["sig"];
  // Besides broken JSON and broken base64, these cover signatures of 0, 63 and 65 bytes and a JSON
  // value that is not an object.
  const std::string cases[] = {
      "",
      "not json",
      "{\"data\":",
      with("data", "@@@@"),
      with("sig", "@@@@"),
      with("sig", nullptr),  // missing: no bytes, not 64
      with("sig", encode_base64(decode_base64(sig)->substr(0, 63))),
      with("sig", encode_base64(*decode_base64(sig) + "x")),
      "[]",
  };
  for (const std::string& text : cases) {
    const auto file = parse_protected_file(text, kTemplateFileName);
    ASSERT_FALSE(file.has_value()) << text;
    // The sentence is the same for each kind of damage and starts with the display name passed to
    // the parser.
    EXPECT_EQ(file.error(), "A template is damaged.") << text;
  }
  // Texts that are missing or not texts read as empty; that is for opening to refuse.
  const auto odd = parse_protected_file(with("kind", 5), kTemplateFileName);
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->kind, "");
  const auto no_data = parse_protected_file(with("data", nullptr), kTemplateFileName);
  ASSERT_TRUE(no_data.has_value());
  EXPECT_TRUE(no_data->blob.empty());
}

TEST_F(ProtectedFiles, OpeningRefusesAnythingTheFolderDidNotWrite) {
  const SigningKeyPair stranger = generate_key_pair(platform_).value();
  // Seals a well-formed envelope from whatever names, key and signer a case asks for, so that
  // parsing accepts it and the refusal comes from opening.
  auto seal = [&](const char* kind, const char* id, const char* key_name, const SecretKey& key,
                  const SigningKeyPair& signer, std::string_view content = "{}") {
    return seal_protected_file(platform_, kind, id, key_name, key, signer, byte_span(content))
        .value();
  };
  const SecretKey& acme = editor_.issuer_keys.at("acme");
  struct Case {
    const char* what;
    std::string text;
    const char* scope;
    std::string message;
  };
  // The first three fail on kind, id or signer. In the fourth the names and the signature are
  // right and decryption fails, because globex_key_ is not the editor's key for "acme". The last
  // two pass the name and signature checks and stop for want of a key, which is why they get the
  // access sentence.
  const Case cases[] = {
      {"another kind", seal("template", "shared", "shared", editor_.shared_key, signing_),
       "shared", kSharedChanged},
      {"another issuer's file", seal("data", "issuer:acme", "issuer:acme", acme, signing_),
       "issuer:globex", kIssuerChanged},
      {"signed by a key the folder does not trust",
       seal("data", "shared", "shared", editor_.shared_key, stranger), "shared", kSharedChanged},
      {"the right names under a key of the same name from elsewhere",
       seal("data", "issuer:acme", "issuer:acme", globex_key_, signing_), "issuer:acme",
       kIssuerChanged},
      {"a key the person does not hold",
       seal("data", "issuer:globex", "issuer:globex", globex_key_, signing_), "issuer:globex",
       "You don't have access to an issuer's data file."},
      {"a key name of no known scope",
       seal("data", "shared", "backup", editor_.shared_key, signing_), "shared",
       "You don't have access to the shared data file."},
  };
  for (const Case& c : cases) {
    const auto opened = open_data(c.text, c.scope, editor_);
    ASSERT_FALSE(opened.has_value()) << c.what;
    EXPECT_EQ(opened.error(), c.message) << c.what;
  }

  // No trusted signing keys at all: nothing is trusted.
  const ProtectedFile file =
      parse_protected_file(seal("data", "shared", "shared", editor_.shared_key, signing_),
                           kSharedDataFileName)
          .value();
  // The file opens with trusted_, so the empty list alone causes the refusal. An empty list must
  // not be read as "no check wanted".
  EXPECT_EQ(open_envelope(file, "data", "shared", editor_, {}, kSharedDataFileName).error(),
            kSharedChanged);
  // The display name given by the caller, lower-cased for the access sentence.
  const ProtectedFile image =
      parse_protected_file(seal("media", "0123", "own:p-000000000001", globex_key_, signing_),
                           kImageFileName)
          .value();
  // The names and the signature hold here, but editor_ has no own key, so the lookup of
  // "own:p-000000000001" finds nothing.
  EXPECT_EQ(open_envelope(image, "media", "0123", editor_, trusted_, kImageFileName).error(),
            "You don't have access to an image.");
}

TEST_F(ProtectedFiles, AlteredBytesAreChangesOutsideTheAppNeverMissingAccess) {
  const std::string text =
      seal_protected_file(platform_, "data", "issuer:acme", "issuer:acme",
                          editor_.issuer_keys.at("acme"), signing_, byte_span("{}"))
          .value();
  // One character of `key` changed: the signature no longer matches, although the new
  // name is one the person has no key for.
  Json envelope = Json::parse(text);
  envelope["key"] = "issuer:acmf";
  // This fixes the order of the checks: the signature comes before the key lookup. The other way
  // round, the unknown name "issuer:acmf" would be reported as missing access.
  EXPECT_EQ(open_data(envelope.dump(), "issuer:acme", editor_).error(), kIssuerChanged);

  // One byte of the blob changed.
  envelope = Json::parse(text);
  std::string blob = decode_base64(envelope["data"].get<std::string>()).value();
  // The two bytes of "{}" seal to 42, so index 30 is inside the blob. Flipping a bit with xor is
  // sure to give a different byte.
  blob[30] = static_cast<char>(blob[30] ^ 0x20);
  // Encoded again, so the base64 stays valid and parsing can't be what refuses the file.
  envelope["data"] = encode_base64(blob);
  EXPECT_EQ(open_data(envelope.dump(), "issuer:acme", editor_).error(), kIssuerChanged);

  // Someone holding a signing key but not the data key re-signs altered bytes: the
  // signature passes, decryption does not.
  const std::string head = "data:issuer:acme:issuer:acme";
  // The signature is made over the raw blob bytes, not over their base64 text, so `blob` goes in
  // undecorated.
  envelope["sig"] = encode_base64(sign_message(signing_, byte_span(head + "\n" + blob)));
  EXPECT_EQ(open_data(envelope.dump(), "issuer:acme", editor_).error(), kIssuerChanged);
}

// ---- keys ---------------------------------------------------------------------------------

TEST_F(ProtectedFiles, FindsTheCurrentAndPendingKeyOfEachScope) {
  // Built to cover the mixes: "shared" has a current and a pending key, "acme" only a current one,
  // "globex" only a pending one. "template:x" has a stored key under a name that is no scope.
  SessionKeys keys;
  keys.issuer_keys.emplace("acme", random_key(platform_).value());
  keys.next_keys.emplace("shared", random_key(platform_).value());
  keys.next_keys.emplace("issuer:globex", random_key(platform_).value());
  keys.next_keys.emplace("template:x", random_key(platform_).value());
  keys.own_key.emplace("own:p-000000000001", random_key(platform_).value());

  struct Case {
    const char* name;
    const SecretKey* current;
    const SecretKey* pending;
  };
  // The expected values are addresses inside `keys`, so the lookup has to point at the stored keys
  // and not at copies. Such pointers are good only while the session and those map entries live.
  const Case cases[] = {
      {"shared", &keys.shared_key, &keys.next_keys.at("shared")},
      {"issuer:acme", &keys.issuer_keys.at("acme"), nullptr},
      {"issuer:globex", nullptr, &keys.next_keys.at("issuer:globex")},
      {"issuer:initech", nullptr, nullptr},
      {"own:p-000000000001", &keys.own_key->second, nullptr},
      {"own:p-000000000002", nullptr, nullptr},  // someone else's private images
      {"template:x", nullptr, nullptr},          // no such scope, whatever is stored
      {"", nullptr, nullptr},
      {"acme", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const DataKeys found = find_data_keys(keys, c.name);
    EXPECT_EQ(found.current, c.current) << c.name;
    EXPECT_EQ(found.pending, c.pending) << c.name;
    // Writing prefers the pending key, so new files move to it as soon as a rotation starts:
    // "shared" gives the pending key, "issuer:acme" the current one, "issuer:initech" null.
    EXPECT_EQ(pick_write_key(keys, c.name), c.pending ? c.pending : c.current) << c.name;
  }
}

// ---- data files ---------------------------------------------------------------------------

TEST_F(ProtectedFiles, DataFilePathsAndNames) {
  // An issuer's file is named after the first 16 hex digits of the SHA-256 of its id, without the
  // "issuer:" prefix.
  const std::string acme = hash_sha256_hex("acme").substr(0, 16);
  EXPECT_EQ(data_file_path(folder_, "shared"), folder_ / "data" / "shared.bin");
  EXPECT_EQ(data_file_path(folder_, "issuer:acme"), folder_ / "data" / ("issuer-" + acme + ".bin"));
  EXPECT_EQ(data_file_path(folder_, "issuer:"),
            folder_ / "data" / ("issuer-" + hash_sha256_hex("").substr(0, 16) + ".bin"));
  // The id enters the name only as a hash, so slashes and dots in it can't lead out of the data
  // folder.
  EXPECT_EQ(data_file_path(folder_, "issuer:../../x"),
            folder_ / "data" / ("issuer-" + hash_sha256_hex("../../x").substr(0, 16) + ".bin"));
  // A scope without the "issuer:" prefix gives the shared file's path, even an unknown scope. The
  // path alone is no proof that a scope exists.
  EXPECT_EQ(data_file_path(folder_, "own:p-1"), folder_ / "data" / "shared.bin");
  EXPECT_EQ(data_file_path(folder_, "acme"), folder_ / "data" / "shared.bin");
  EXPECT_EQ(data_file_display_name("shared"), "The shared data file");
  EXPECT_EQ(data_file_display_name("issuer:acme"), "An issuer's data file");
}

TEST_F(ProtectedFiles, WritesAndReadsTheDataFileOfEachScope) {
  // "Zoë" and 12.5 show that text beyond ASCII and fractions come back unchanged.
  const Json shared = {{"clients", Json::array({{{"id", "c1"}, {"name", "Zoë"}}})}, {"version", 2}};
  const Json acme = {{"invoices", Json::array({{{"id", "i1"}, {"total", 12.5}}})}};
  ASSERT_TRUE(write_data_file(platform_, folder_, "shared", shared, editor_).has_value());
  ASSERT_TRUE(write_data_file(platform_, folder_, "issuer:acme", acme, editor_).has_value());

  const fs::path acme_path = data_file_path(folder_, "issuer:acme");
  EXPECT_TRUE(fs::exists(folder_ / "data" / "shared.bin"));
  EXPECT_TRUE(fs::exists(acme_path));
  // The write goes through this temporary file, which must be gone once the real file is in place.
  EXPECT_FALSE(fs::exists(folder_ / "data" / "shared.tmp"));
  const Json envelope = Json::parse(read_text(acme_path));
  EXPECT_EQ(envelope["id"], "issuer:acme");
  EXPECT_EQ(envelope["key"], "issuer:acme");
  EXPECT_EQ(envelope["kind"], "data");

  EXPECT_EQ(read_data_file(folder_, "shared", editor_, trusted_).value(), shared);
  EXPECT_EQ(read_data_file(folder_, "issuer:acme", editor_, trusted_).value(), acme);
  // A scope without a file is absent, not an error.
  const auto missing = read_data_file(folder_, "issuer:globex", editor_, trusted_);
  // Two layers: the outer value says that reading went well, the inner one whether there was a
  // file. Callers have to test both.
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
}

TEST_F(ProtectedFiles, AnIssuersFileCopiedOverAnothersIsNotTrusted) {
  // With this key the editor could decrypt either issuer's file, so the refusals below can't come
  // from missing access.
  editor_.issuer_keys.emplace("globex", globex_key_.clone());
  ASSERT_TRUE(write_data_file(platform_, folder_, "issuer:acme", {{"a", 1}}, editor_));
  ASSERT_TRUE(write_data_file(platform_, folder_, "issuer:globex", {{"g", 1}}, editor_));
  // The copy has a good signature and a key the editor holds. What gives it away is its id,
  // "issuer:acme", where "issuer:globex" is expected.
  fs::copy_file(data_file_path(folder_, "issuer:acme"), data_file_path(folder_, "issuer:globex"),
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(read_data_file(folder_, "issuer:globex", editor_, trusted_).error(), kIssuerChanged);
  // And the shared file in an issuer's place.
  ASSERT_TRUE(write_data_file(platform_, folder_, "shared", {{"s", 1}}, editor_));
  fs::copy_file(folder_ / "data" / "shared.bin", data_file_path(folder_, "issuer:acme"),
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(read_data_file(folder_, "issuer:acme", editor_, trusted_).error(), kIssuerChanged);
}

TEST_F(ProtectedFiles, ReadingFaultsOfTheFileItself) {
  const fs::path path = folder_ / "data" / "shared.bin";
  // An empty file is damaged; only a file that isn't there counts as absent.
  write_text(path, "");
  EXPECT_EQ(read_data_file(folder_, "shared", editor_, trusted_).error(),
            "The shared data file is damaged.");

  // Sealed properly, but what is inside is not JSON.
  write_text(path, seal_protected_file(platform_, "data", "shared", "shared", editor_.shared_key,
                                       signing_, byte_span("{\"half\":"))
                       .value());
  EXPECT_EQ(read_data_file(folder_, "shared", editor_, trusted_).error(),
            "The shared data file is damaged.");

  fs::remove(path);
  // A folder in the file's place must be reported and not taken for an absent file. The end of the
  // message is the system's own error text.
  fs::create_directory(path);
  EXPECT_EQ(read_data_file(folder_, "shared", editor_, trusted_).error(),
            "Could not read " + path_text(path) + ": Is a directory");
}

TEST_F(ProtectedFiles, WritingNeedsASigningKeyAndTheScopesKey) {
  SessionKeys viewer;
  // The viewer holds the issuer's key but no signing key, and editor_ below has it the other way
  // round, so each refusal has one cause.
  viewer.issuer_keys.emplace("acme", random_key(platform_).value());
  EXPECT_EQ(write_data_file(platform_, folder_, "issuer:acme", Json::object(), viewer).error(),
            "You can only view this data.");
  EXPECT_EQ(write_data_file(platform_, folder_, "issuer:globex", Json::object(), editor_).error(),
            "You don't have access to that issuer.");
  // Both refusals come before anything is created, even the "data" folder.
  EXPECT_FALSE(fs::exists(folder_ / "data"));

  // A failed write leaves the old file as it was.
  ASSERT_TRUE(write_data_file(platform_, folder_, "shared", {{"n", 1}}, editor_));
  const std::string before = read_text(folder_ / "data" / "shared.bin");
  // A folder under the temporary file's name makes the write fail before the old file is replaced.
  fs::create_directory(folder_ / "data" / "shared.tmp");
  const auto failed = write_data_file(platform_, folder_, "shared", {{"n", 2}}, editor_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("Could not write ")) << failed.error();
  EXPECT_EQ(read_text(folder_ / "data" / "shared.bin"), before);

  // The random source failing stops the write before anything is written.
  platform_.random_failure = "no entropy";
  EXPECT_EQ(write_data_file(platform_, folder_, "issuer:acme", {{"n", 3}}, editor_).error(),
            "Could not get random bytes from the system: no entropy");
  EXPECT_FALSE(fs::exists(data_file_path(folder_, "issuer:acme")));
}

TEST_F(ProtectedFiles, DuringARotationOldAndNewFilesBothOpen) {
  // Written before the rotation: current key, signing key.
  ASSERT_TRUE(write_data_file(platform_, folder_, "shared", {{"before", true}}, editor_));

  // The rotation starts: pending keys and a next signing key.
  const SigningKeyPair next_signing = generate_key_pair(platform_).value();
  editor_.next_keys.emplace("shared", random_key(platform_).value());
  editor_.next_keys.emplace("issuer:acme", random_key(platform_).value());
  editor_.signing_next_key = next_signing.clone();
  trusted_.push_back(next_signing.public_key);
  // The old file stays readable because the current data key and the old public signing key are
  // both still in place after the pending ones were added.
  EXPECT_EQ(read_data_file(folder_, "shared", editor_, trusted_).value(), Json({{"before", true}}));

  ASSERT_TRUE(write_data_file(platform_, folder_, "issuer:acme", {{"after", true}}, editor_));
  EXPECT_EQ(read_data_file(folder_, "issuer:acme", editor_, trusted_).value(),
            Json({{"after", true}}));

  // The new file is sealed with the pending key and signed with the next signing key only.
  SessionKeys pending_only;
  // The pending key is put in as the current one with no other key beside it, so a successful read
  // proves which key sealed the file.
  pending_only.issuer_keys.emplace("acme", editor_.next_keys.at("issuer:acme").clone());
  const std::vector<PublicKey> next_only = {next_signing.public_key};
  EXPECT_EQ(read_data_file(folder_, "issuer:acme", pending_only, next_only).value(),
            Json({{"after", true}}));
  // editor_ holds both data keys for "acme", so the refusal here comes from the signature: the old
  // signing key did not make it.
  EXPECT_EQ(read_data_file(folder_, "issuer:acme", editor_, std::vector{signing_.public_key})
                .error(),
            kIssuerChanged);
}

TEST_F(ProtectedFiles, CollectsEveryBinFileBelowAFolder) {
  write_text(folder_ / "data" / "shared.bin", "x");
  write_text(folder_ / "data" / "issuer-0123456789abcdef.bin", "x");
  write_text(folder_ / "templates" / "acme.bin", "x");
  write_text(folder_ / "media" / "thumbs" / "deep" / "t.bin", "x");
  write_text(folder_ / "media" / "odd.dir.bin" / "inside.bin", "x");  // a folder so named
  write_text(folder_ / "data" / "shared.tmp", "x");
  write_text(folder_ / "data" / "x.BIN", "x");
  write_text(folder_ / "data" / "x.bin.bak", "x");
  write_text(folder_ / "data" / ".bin", "x");
  write_text(folder_ / "invoices.json", "x");
  // Neither link is followed. If they were, "shared.bin" would be listed again under other paths.
  fs::create_symlink(folder_ / "data" / "shared.bin", folder_ / "link.bin");
  fs::create_directory_symlink(folder_ / "data", folder_ / "linked-folder");

  // The comparison includes the order, so the result has to come sorted by path. The file called
  // just ".bin" is left out: std::filesystem takes that for a name without an extension.
  const std::vector<fs::path> expected = {
      folder_ / "data" / "issuer-0123456789abcdef.bin",
      folder_ / "data" / "shared.bin",
      folder_ / "media" / "odd.dir.bin" / "inside.bin",
      folder_ / "media" / "thumbs" / "deep" / "t.bin",
      folder_ / "templates" / "acme.bin",
  };
  EXPECT_EQ(collect_bin_files(folder_), expected);
  // A missing folder gives an empty list and no exception.
  EXPECT_TRUE(collect_bin_files(folder_ / "missing").empty());
}

}  // namespace
}  // namespace lw
