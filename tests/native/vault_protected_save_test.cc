/*
 * Exercises saving a whole workspace document into a protected folder, where each issuer has a
 * data file and the rest goes into a shared one. A save compares the incoming document with what
 * is stored, refuses it outright or puts back single changes the person has no right to make, then
 * writes the files that differ. Its reply names what was kept, changed, created and removed. The
 * fixture switches protection on for a small workspace and keeps the admin's session, from which
 * the tests derive editors and viewers. A session is changed by saving, as it gains or loses
 * issuer keys and remembers the files it left, so the order of saves within a test matters.
 */
#include "vault/protected_save.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <memory>

#include "main/atomic_write.h"
#include "main/helpers.h"
#include "vault/activity_log.h"
#include "vault/protected_file.h"
#include "vault/protected_store.h"
#include "vault/protection_setup.h"
#include "vault/sign_in.h"
#include "vault/vault_document.h"
#include "vault/visible_workspace.h"
#include "vault_test_platform.h"

namespace lw {
namespace {

namespace fs = std::filesystem;
using vault_testing::ScratchFolder;
using vault_testing::VaultTestPlatform;

constexpr const char* kPassword = "a long password";
constexpr const char* kDay = "2024-05-01";

// The cases below rely on details here: "acme" has an issued, a draft and a paid invoice in that
// order, "globex" has one invoice and one person, and document d2 has neither title nor number.
constexpr const char* kWorkspace = R"({"version":2,
  "issuers":[{"id":"acme","name":"Acme"},{"id":"globex","name":"Globex"}],
  "clients":[{"id":"c1","name":"First"},{"id":"c2","name":"Second"}],
  "languages":[{"code":"fr"}],
  "invoices":[
    {"id":"i1","issuerId":"acme","number":"A-1","status":"issued","total":100},
    {"id":"i2","issuerId":"acme","number":"A-2","status":"draft","total":50},
    {"id":"i3","issuerId":"acme","number":"A-3","status":"paid","paidOn":"2024-04-01","total":70},
    {"id":"i4","issuerId":"globex","number":"G-1","status":"issued","total":10}],
  "documents":[{"id":"d1","issuerId":"acme","title":"Offer","number":"7","status":"final"},
               {"id":"d2","issuerId":"acme","title":"","number":"","status":"final"},
               {"id":"d3","issuerId":"acme","title":"Note","status":"draft"}],
  "persons":[{"id":"p1","issuerId":"acme","name":"Pat"},{"id":"p2","issuerId":"globex","name":"Gil"}]})";

// The record of `list` with that id; fails the test when there is none.
Json& record(Json& workspace, const char* list, const char* id) {
  // Gives a reference into the workspace, so a caller can change the record in place.
  for (Json& found : workspace[list]) {
    if (found["id"] == id) return found;
  }
  ADD_FAILURE() << "no " << id << " in " << list;
  // Static, so that a reference can still be returned after the failure is recorded; edits by the
  // caller then land here.
  static Json none;
  return none;
}

// A copy of the record of `list` with that id; null when there is none.
Json find_record(const Json& workspace, const char* list, const char* id) {
  for (const Json& found : get_array_field(workspace, list)) {
    if (get_text_field(found, "id") == id) return found;
  }
  // Becomes a JSON null, which differs from any expected record, so a comparison fails without a
  // separate check.
  return nullptr;
}

void erase_record(Json& workspace, const char* list, const char* id) {
  // The list is built anew, since erasing while walking over it would disturb the loop. An id that
  // isn't there leaves the list as it was.
  Json rest = Json::array();
  for (Json& found : workspace[list]) {
    if (found["id"] != id) rest.push_back(found);
  }
  workspace[list] = rest;
}

// A protected folder made from kWorkspace by switching protection on; its admin signed in.
class ProtectedSave : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  // The lock session outlives a single fixture. Emptying it keeps one test's sign-in from reaching
  // the next.
  void TearDown() override { (void)lock_session().take(); }

  // A new folder, protected from kWorkspace, and its admin.
  void start() {
    (void)lock_session().take();
    folder_ = std::make_unique<ScratchFolder>();
    // The plain workspace has to be in the folder before protection is switched on, because that
    // call gets the folder and not the document.
    folder_->put("invoices.json", kWorkspace);
    SetupOptions options;
    options.kdf = KdfParams{8, 1, 1};
    auto switched = switch_protection_on(platform_, folder_->path, "Ann", kPassword, options);
    // ASSERT returns from start() alone. After a failure in SetUp gtest skips the test's body, but
    // a test that calls start() again in a loop would go on with the admin_ it had.
    ASSERT_TRUE(switched.has_value()) << switched.error();
    admin_ = std::move(switched->session);
  }

  // Someone other than the admin: the given rights, the keys of the given issuers, and a
  // signing key unless they only view.
  SignedInSession person(const std::string& role, Json rights,
                         std::initializer_list<const char*> issuers) {
    SignedInSession session;
    session.id = "p-00000000000b";
    session.name = "Ed";
    session.role = role;
    // The rights pass through role_rights, so the session gets what the role makes of them and not
    // the raw list.
    session.rights = role_rights(role, rights);
    session.keys.shared_key = admin_.keys.shared_key.clone();
    for (const char* id : issuers) {
      // at() throws for an issuer the admin has no key for, so a wrong id in a test shows at once.
      session.keys.issuer_keys.emplace(id, admin_.keys.issuer_keys.at(id).clone());
    }
    // People who may write share the admin's signing key here, so the folder already trusts what
    // they sign.
    if (role != "viewer") session.keys.signing_key = admin_.keys.signing_key->clone();
    session.keys.trusted_admin_key = admin_.keys.trusted_admin_key;
    return session;
  }
  SignedInSession editor(Json rights, std::initializer_list<const char*> issuers = {"acme", "globex"}) {
    return person("editor", std::move(rights), issuers);
  }

  // What the admin sees now.
  Json stored() {
    // Put together from the files on disk with the admin's keys, so it shows what was really
    // written and not what a reply claims.
    auto text = assemble_visible_workspace(folder_->path, admin_.keys);
    // EXPECT and not ASSERT, which gtest allows only in functions returning void. The null
    // returned on failure keeps the parse from touching a missing text.
    EXPECT_TRUE(text.has_value()) << text.error();
    return text ? Json::parse(*text) : Json();
  }

  // The session is passed by reference because a save updates its keys and its record of known
  // files.
  std::expected<SaveDataReply, std::string> save(SignedInSession& session, const Json& workspace,
                                                 const char* day = kDay) {
    return save_protected_workspace(platform_, folder_->path, session, workspace.dump(), day);
  }

  // The SHA-256 of every data file and of the vault, to show what a save did not touch.
  std::map<std::string, std::string> data_files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder_->path / "data")) {
      // Sealing draws fresh random bytes, so writing a file again changes its hash even when the
      // content is the same. Equal hashes therefore mean that the file was left alone.
      files[entry.path().filename().string()] =
          hash_sha256_hex(folder_->get(fs::relative(entry.path(), folder_->path)));
    }
    files["vault.json"] = hash_sha256_hex(folder_->get("vault.json"));
    return files;
  }

  VaultTestPlatform platform_;
  std::unique_ptr<ScratchFolder> folder_;
  SignedInSession admin_;
};

TEST_F(ProtectedSave, EachChangeIsCheckedAgainstTheRights) {
  struct Case {
    const char* name;
    Json rights;
    std::function<void(Json&)> change;
    // Labels of the records whose change was refused and whose stored form was put back.
    std::vector<std::string> kept;
    // Scopes whose files were written. This is independent of `kept`: a refused change can still
    // cause a write.
    std::vector<std::string> changed;
  };
  // An editor without any right.
  const Json none{{"manageClients", false}, {"manageMedia", false}, {"sendInvoices", false}};
  // An example of the effect of the order: refusing a change to i1 turns acme's list into i2, i3,
  // i1, so its file is written. i3 is already last, so putting it back leaves the list as stored
  // and `changed` stays empty.
  const Case cases[] = {
      {"an issued invoice marked paid needs no right", none,
       [](Json& w) {
         // Marking as paid touches these three members, and an editor without rights may change
         // them together on an issued invoice. The amount, in the next case, may not change.
         record(w, "invoices", "i1")["status"] = "paid";
         record(w, "invoices", "i1")["paidOn"] = "2024-05-01";
         record(w, "invoices", "i1")["updatedAt"] = "now";
       },
       {}, {"issuer:acme"}},
      // A kept record goes back at the end of its list, so its file is written again.
      {"an issued invoice's amount", none,
       [](Json& w) { record(w, "invoices", "i1")["total"] = 1; }, {"invoice A-1"}, {"issuer:acme"}},
      {"an issued invoice's amount with editIssued", Json{{"editIssued", true}},
       [](Json& w) { record(w, "invoices", "i1")["total"] = 1; }, {}, {"issuer:acme"}},
      {"a paid invoice set back to draft", none,
       [](Json& w) { record(w, "invoices", "i3")["status"] = "draft"; }, {"invoice A-3"}, {}},
      {"an issued invoice moved to another issuer", none,
       [](Json& w) { record(w, "invoices", "i1")["issuerId"] = "globex"; }, {"invoice A-1"},
       {"issuer:acme"}},
      {"a draft edited and moved freely", none,
       [](Json& w) {
         // The move takes the draft out of one file and puts it into another, so both scopes are
         // reported.
         record(w, "invoices", "i2")["total"] = 5;
         record(w, "invoices", "i2")["issuerId"] = "globex";
       },
       {}, {"issuer:acme", "issuer:globex"}},
      {"sentOn set on a draft", none,
       [](Json& w) { record(w, "invoices", "i2")["sentOn"] = "2024-05-01"; }, {"invoice A-2"},
       {"issuer:acme"}},
      {"sentOn set with sendInvoices", Json{{"sendInvoices", true}},
       [](Json& w) { record(w, "invoices", "i1")["sentOn"] = "2024-05-01"; }, {}, {"issuer:acme"}},
      {"an invoice deleted", none, [](Json& w) { erase_record(w, "invoices", "i3"); },
       {"invoice A-3"}, {}},
      {"an invoice deleted with deleteInvoices", Json{{"deleteInvoices", true}},
       [](Json& w) { erase_record(w, "invoices", "i2"); }, {}, {"issuer:acme"}},
      {"a new invoice needs no right", none,
       [](Json& w) {
         // There is no stored record with this id to compare with, so even the status "issued"
         // passes without a right.
         w["invoices"].push_back(Json{{"id", "i9"}, {"issuerId", "globex"}, {"status", "issued"}});
       },
       {}, {"issuer:globex"}},
      {"a client added and another edited", Json{{"manageClients", false}},
       [](Json& w) {
         // The two changes are judged separately: the new client is saved, the edit of the second
         // one is put back, and the shared file is written for the new client alone.
         w["clients"].push_back(Json{{"id", "c3"}, {"name", "Third"}});
         w["clients"][1]["name"] = "Renamed";
       },
       {"client Second"}, {"shared"}},
      {"a client deleted", Json{{"manageClients", false}},
       [](Json& w) { erase_record(w, "clients", "c2"); }, {"client Second"}, {}},
      {"a client edited with manageClients", Json{{"manageClients", true}},
       [](Json& w) { w["clients"][0]["name"] = "Renamed"; }, {}, {"shared"}},
      {"the languages", none, [](Json& w) { w["languages"] = Json::array(); },
       {"the languages"}, {}},
      {"the languages with manageTemplates", Json{{"manageTemplates", true}},
       [](Json& w) { w["languages"].push_back(Json{{"code", "de"}}); }, {}, {"shared"}},
      {"an issuer renamed", none, [](Json& w) { w["issuers"][0]["name"] = "Acme Two"; },
       {"issuer Acme"}, {}},
      {"an issuer renamed with manageIssuers", Json{{"manageIssuers", true}},
       [](Json& w) { w["issuers"][0]["name"] = "Acme Two"; }, {}, {"issuer:acme"}},
      {"final documents edited, a draft one too", none,
       [](Json& w) {
         // The labels below come from the stored records, not from the new title "Changed". d2 has
         // nothing to be named by and becomes "untitled", and the draft d3 goes through.
         record(w, "documents", "d1")["title"] = "Changed";
         record(w, "documents", "d2")["title"] = "Changed";
         record(w, "documents", "d3")["title"] = "Changed";
       },
       {"document Offer 7", "document untitled"}, {"issuer:acme"}},
      {"a document deleted", none, [](Json& w) { erase_record(w, "documents", "d3"); },
       {"document Note"}, {}},
      {"persons edited and moved", Json{{"manageClients", false}},
       [](Json& w) {
         // Both edits are refused. Each issuer has a single person, so putting that one back
         // restores the stored list and neither file is written.
         record(w, "persons", "p1")["name"] = "Patricia";
         record(w, "persons", "p2")["issuerId"] = "acme";
       },
       {"person Pat", "person Gil"}, {}},
      {"a new person needs no right", Json{{"manageClients", false}},
       [](Json& w) { w["persons"].push_back(Json{{"id", "p3"}, {"issuerId", "globex"}}); }, {},
       {"issuer:globex"}},
      {"everything refused at once, in the order of the checks", none,
       [](Json& w) {
         // The changes are made in the reverse order of the checks, so the order of the expected
         // labels has to come from the save itself.
         erase_record(w, "persons", "p1");
         erase_record(w, "documents", "d1");
         w["languages"] = nullptr;
         w["clients"] = Json::array();
         erase_record(w, "invoices", "i4");
         // Only acme's file is written: d1 goes back behind d2 and d3. The one person of acme, the
         // one invoice of globex and the client list come back just as they were stored.
         w["issuers"][1]["name"] = "G";
       },
       {"issuer Globex", "invoice G-1", "client First", "client Second", "the languages",
        "document Offer 7", "person Pat"},
       {"issuer:acme"}},
  };
  for (const Case& c : cases) {
    start();  // each case starts from the folder as switched on
    const Json before = stored();
    Json workspace = before;
    c.change(workspace);
    SignedInSession ed = editor(c.rights);
    const auto reply = save(ed, workspace);
    ASSERT_TRUE(reply.has_value()) << c.name << ": " << reply.error();
    EXPECT_EQ(reply->kept, c.kept) << c.name;
    EXPECT_EQ(reply->changed, c.changed) << c.name;
    // No right in the table lets an editor add or remove an issuer, so these two lists stay empty
    // throughout.
    EXPECT_EQ(reply->created, std::vector<std::string>{}) << c.name;
    EXPECT_EQ(reply->removed, std::vector<std::string>{}) << c.name;

    // What was let through is stored; what was kept is stored as it was before.
    const Json after = stored();
    if (c.kept.empty()) {
      EXPECT_EQ(comparison_form(after), comparison_form(workspace)) << c.name;
    } else {
      // Shows only that something was held back; the lists above say what, and the next test
      // compares a kept record member by member.
      EXPECT_NE(comparison_form(after), comparison_form(workspace)) << c.name;
    }
    // Saving what is now stored changes nothing more.
    const auto again = save(ed, after);
    // `after` is saved here and not `workspace`, whose refused changes would be reported as kept a
    // second time.
    ASSERT_TRUE(again.has_value()) << c.name;
    EXPECT_TRUE(again->empty()) << c.name << ": " << again->to_json().dump();
  }
}

TEST_F(ProtectedSave, KeptRecordsAreStoredExactlyAsBefore) {
  Json workspace = stored();
  record(workspace, "invoices", "i1")["total"] = 1;
  // Two refused changes to one invoice, amount and issuer, give one label in the reply.
  record(workspace, "invoices", "i1")["issuerId"] = "globex";
  workspace["clients"][0]["name"] = "Renamed";
  workspace["clients"].push_back(Json{{"id", "c3"}, {"name", "Third"}});
  SignedInSession ed = editor(Json{{"manageClients", false}});
  const auto reply = save(ed, workspace);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->kept, (std::vector<std::string>{"invoice A-1", "client First"}));

  const Json after = stored();
  EXPECT_EQ(find_record(after, "invoices", "i1"),
            Json::parse(R"({"id":"i1","issuerId":"acme","number":"A-1","status":"issued","total":100})"));
  // Kept in its own issuer's file, in place in the client list, the new client saved.
  const auto parts = read_visible_data_files(folder_->path, read_vault(folder_->path).value(), admin_.keys).value();
  // The combined view wouldn't tell which file holds i1, so the files are read one by one. The
  // single invoice in globex's file is its own i4.
  EXPECT_EQ(parts.at("issuer:globex")["invoices"].size(), 1u);
  EXPECT_EQ(after["clients"], Json::parse(R"([{"id":"c1","name":"First"},{"id":"c2","name":"Second"},)"
                                           R"({"id":"c3","name":"Third"}])"));
}

TEST_F(ProtectedSave, RefusalsWriteNothing) {
  const auto before = data_files();
  // This viewer has a right and the keys of both issuers and is still refused, so neither of them
  // makes up for the role.
  SignedInSession viewer = person("viewer", Json{{"deleteInvoices", true}}, {"acme", "globex"});
  SignedInSession acme_only = editor(Json::object(), {"acme"});
  SignedInSession ed = editor(Json::object());
  // What each of them sees, changed.
  auto seen_by = [&](SignedInSession& session, std::function<void(Json&)> change) {
    // Starts from what that session can see, so that the change made by the case is the one thing
    // wrong with the document.
    Json workspace = Json::parse(assemble_visible_workspace(folder_->path, session.keys).value());
    // A draft edit that an editor may make. If a refused save wrote its permitted part first,
    // acme's file would change and the comparison at the end would notice.
    record(workspace, "invoices", "i2")["total"] = 1;
    change(workspace);
    return workspace.dump();
  };
  const auto same = [](Json&) {};
  struct Case {
    const char* name;
    // Points at sessions that live outside the table, since a save needs the session itself and
    // not a copy.
    SignedInSession* by;
    std::string text;
    const char* refusal;
  };
  // A refusal here covers the whole document, unlike the records that are kept one by one above.
  // The deeply nested text is well-formed JSON, so its depth is what gets it refused. An issuer id
  // the person can't see gives the access sentence and not the one about adding issuers. The last
  // two cases show that an admin is held to the same rules on ids and leftover records.
  const Case cases[] = {
      {"a viewer", &viewer, seen_by(viewer, same), "You can only view this data."},
      {"not JSON", &ed, "{nope", "The data to save is not valid."},
      {"not an object", &ed, "[]", "The data to save is not valid."},
      {"nested past the depth cap", &ed,
       R"({"issuers":[{"id":"acme","x":)" + std::string(100000, '[') +
           std::string(100000, ']') + "}]}",
       "The data to save is not valid."},
      {"an issuer without id", &ed, seen_by(ed, [](Json& w) { w["issuers"][0].erase("id"); }),
       "An issuer has no id."},
      {"two issuers with one id", &ed, seen_by(ed, [](Json& w) { w["issuers"][1]["id"] = "acme"; }),
       "Two issuers have the same id."},
      {"an editor adds an issuer", &ed,
       seen_by(ed, [](Json& w) { w["issuers"].push_back(Json{{"id", "new"}, {"name", "New"}}); }),
       "Only an admin can add issuers."},
      {"a hidden issuer's part", &acme_only,
       seen_by(acme_only,
               [](Json& w) { w["issuers"].push_back(Json{{"id", "globex"}, {"name", "Mine now"}}); }),
       "You don't have access to these issuers."},
      {"a record pointed at a hidden issuer", &acme_only,
       seen_by(acme_only, [](Json& w) { record(w, "invoices", "i2")["issuerId"] = "globex"; }),
       "You don't have access to these issuers."},
      {"an issued invoice unchanged plus an altered copy", &ed,
       seen_by(ed,
               [](Json& w) {
                 // A copy by value, so the original i1 stays as stored and the second record with
                 // that id carries the new amount.
                 Json copy = record(w, "invoices", "i1");
                 copy["total"] = 1;
                 w["invoices"].push_back(copy);
               }),
       "Two invoices have the same id."},
      {"the altered copy under an issuer that does not exist", &ed,
       seen_by(ed,
               [](Json& w) {
                 Json copy = record(w, "invoices", "i1");
                 copy["total"] = 1;
                 // A record whose issuer doesn't exist belongs to the shared file, so this copy
                 // would not sit beside i1 in acme's file. The check for equal ids therefore has
                 // to span the whole document and not one file at a time.
                 copy["issuerId"] = "ghost";
                 w["invoices"].push_back(copy);
               }),
       "Two invoices have the same id."},
      {"two clients with one id", &admin_,
       seen_by(admin_, [](Json& w) { w["clients"][1]["id"] = "c1"; }),
       "Two clients have the same id."},
      {"an issuer removed, its invoices left", &admin_,
       seen_by(admin_, [](Json& w) { erase_record(w, "issuers", "globex"); }),
       "You don't have access to these issuers."},
  };
  for (const Case& c : cases) {
    const auto reply = save_protected_workspace(platform_, folder_->path, *c.by, c.text, kDay);
    // A save that goes through turns into the text "saved", so one comparison covers both a wrong
    // message and a missing refusal.
    EXPECT_EQ(reply ? std::string("saved") : reply.error(), c.refusal) << c.name;
  }
  EXPECT_EQ(data_files(), before);
  // No backup is made either, so refusing comes before the first step that touches the folder.
  EXPECT_FALSE(folder_->has("backups"));
}

TEST_F(ProtectedSave, AnIssuedInvoiceMovedToAMissingIssuerStaysWithItsIssuer) {
  SignedInSession ed = editor(Json::object());
  Json workspace = stored();
  // Copied before the edits below, because record() hands out a reference to the very record they
  // change.
  const Json issued = record(workspace, "invoices", "i1");
  record(workspace, "invoices", "i1")["issuerId"] = "ghost";
  record(workspace, "invoices", "i1")["total"] = 1;
  auto reply = save(ed, workspace);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // "ghost" is the id of no issuer, so this is not an attempt on a hidden one: the save goes
  // through and the invoice alone is put back.
  EXPECT_EQ(reply->kept, std::vector<std::string>{"invoice A-1"});
  EXPECT_EQ(find_record(stored(), "invoices", "i1"), issued);
  // With the right, the same move goes through into the shared file.
  SignedInSession allowed = editor(Json{{"editIssued", true}});
  reply = save(allowed, workspace);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The workspace is the same as before, so the right editIssued is the one thing that lets the
  // move and the new amount through.
  EXPECT_EQ(reply->kept, std::vector<std::string>{});
  EXPECT_EQ(find_record(stored(), "invoices", "i1")["issuerId"], "ghost");
}

TEST_F(ProtectedSave, SomeoneWhoSeesOneIssuerLeavesTheOthersAlone) {
  SignedInSession ed = editor(Json::object(), {"acme"});
  const auto before = data_files();
  Json workspace = Json::parse(assemble_visible_workspace(folder_->path, ed.keys).value());
  ASSERT_EQ(workspace["issuers"].size(), 1u);
  // The workspace holds nothing of "globex", as this editor has no key for it. Those missing
  // records must not be read as deletions.
  record(workspace, "invoices", "i2")["total"] = 3;
  const auto reply = save(ed, workspace);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->changed, std::vector<std::string>{"issuer:acme"});
  const auto after = data_files();
  const std::string globex = data_file_path(folder_->path, "issuer:globex").filename().string();
  EXPECT_EQ(after.at(globex), before.at(globex));
  EXPECT_EQ(after.at("shared.bin"), before.at("shared.bin"));
  // Looked up through the admin's keys, since this editor can't see the invoice.
  EXPECT_EQ(find_record(stored(), "invoices", "i4")["total"], 10);

  // An editor cannot remove an issuer: it is kept whole.
  workspace["issuers"] = Json::array();
  // The records are emptied along with the issuer; left in place they would point at an issuer no
  // longer in the document, and that is refused outright.
  workspace["invoices"] = Json::array();
  workspace["documents"] = Json::array();
  workspace["persons"] = Json::array();
  const auto removal = save(ed, workspace);
  ASSERT_TRUE(removal.has_value()) << removal.error();
  // One label stands for the issuer with its records; the invoices, documents and persons that
  // went with it are not listed one by one.
  EXPECT_EQ(removal->kept, std::vector<std::string>{"issuer Acme"});
  EXPECT_EQ(removal->removed, std::vector<std::string>{});
  EXPECT_EQ(stored()["issuers"].size(), 2u);
}

TEST_F(ProtectedSave, AnIssuerFileDeletedOutsideDoesNotBlockEditors) {
  fs::remove(data_file_path(folder_->path, "issuer:globex"));
  SignedInSession ed = editor(Json::object());
  Json workspace = Json::parse(assemble_visible_workspace(folder_->path, ed.keys).value());
  // An issuer whose file is missing is left out of the view, although the vault still lists it and
  // the editor holds its key.
  ASSERT_EQ(workspace["issuers"].size(), 1u);
  record(workspace, "invoices", "i2")["total"] = 3;
  const auto reply = save(ed, workspace);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The absent issuer counts neither as removed by the editor nor as a file to create, so the
  // permitted edit goes through.
  EXPECT_EQ(reply->to_json(), Json::parse(R"({"changed":["issuer:acme"],"created":[],"kept":[],"removed":[]})"));
  EXPECT_EQ(read_vault(folder_->path).value()["issuers"], Json::parse(R"(["acme","globex"])"));
}

TEST_F(ProtectedSave, AnAdminAddsAndRemovesIssuers) {
  Json workspace = stored();
  workspace["issuers"].push_back(Json{{"id", "initech"}, {"name", "Initech"}});
  workspace["invoices"].push_back(Json{{"id", "i7"}, {"issuerId", "initech"}, {"number", "I-1"}});
  auto reply = save(admin_, workspace);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // `created` holds bare issuer ids, while `changed` holds scopes, so a new issuer shows up in
  // both under different names.
  EXPECT_EQ(reply->to_json(), Json::parse(R"({"changed":["issuer:initech"],"created":["initech"],)"
                                          R"("kept":[],"removed":[]})"));
  EXPECT_TRUE(fs::exists(data_file_path(folder_->path, "issuer:initech")));
  // The running session gets the new key too, so the admin can read the file without signing in
  // again.
  EXPECT_TRUE(admin_.keys.issuer_keys.contains("initech"));
  const Json vault = read_trusted_vault(folder_->path, admin_.keys).value();  // signed again
  EXPECT_EQ(vault["issuers"], Json::parse(R"(["acme","globex","initech"])"));

  // A fresh sign-in of the admin, and of the recovery key, gets the new issuer's key.
  const std::string admin_id = admin_.id;
  // Signing in afresh takes the keys from the vault, so this shows that the new issuer's key was
  // stored there for the admin and not just kept in admin_.
  auto again = sign_in(platform_, folder_->path, admin_id, kPassword);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_TRUE(again->keys.issuer_keys.contains("initech"));
  const Json seen = Json::parse(assemble_visible_workspace(folder_->path, again->keys).value());
  EXPECT_EQ(seen["issuers"].size(), 3u);
  EXPECT_EQ(find_record(seen, "invoices", "i7")["number"], "I-1");
  EXPECT_TRUE(vault["recovery"]["grants"].contains("issuer:initech"));

  // Removing an issuer with its records: its file goes, after a copy into the day's backups.
  const fs::path globex = data_file_path(folder_->path, "issuer:globex");
  // Read now, because the save removes the file and these bytes are what the backup must equal.
  const std::string globex_bytes = folder_->get(fs::relative(globex, folder_->path));
  // i4 and p2 are globex's only records. They have to go in the same save, as leftover records of
  // a removed issuer are refused.
  erase_record(workspace, "issuers", "globex");
  erase_record(workspace, "invoices", "i4");
  erase_record(workspace, "persons", "p2");
  reply = save(admin_, workspace);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->removed, std::vector<std::string>{"globex"});
  // The removal is reported in `removed` alone; the file that was deleted is not counted as
  // changed.
  EXPECT_EQ(reply->changed, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(globex));
  EXPECT_EQ(folder_->get(fs::path("backups") / kDay / globex.filename()), globex_bytes);
  EXPECT_FALSE(admin_.keys.issuer_keys.contains("globex"));
  const Json after = read_trusted_vault(folder_->path, admin_.keys).value();
  EXPECT_EQ(after["issuers"], Json::parse(R"(["acme","initech"])"));
  // The recovery key's grant goes with the issuer, just as the key leaves the admin's session.
  EXPECT_FALSE(after["recovery"]["grants"].contains("issuer:globex"));
  EXPECT_EQ(stored()["issuers"].size(), 2u);
}

TEST_F(ProtectedSave, TheDaysBackupsKeepTheFirstStateOfEachFile) {
  const std::string shared_before = folder_->get("data/shared.bin");
  Json workspace = stored();
  workspace["clients"][0]["name"] = "One";
  ASSERT_TRUE(save(admin_, workspace, "2024-05-01").has_value());
  workspace["clients"][0]["name"] = "Two";
  ASSERT_TRUE(save(admin_, workspace, "2024-05-01").has_value());
  // The second save of the day changed the shared file again but left the copy alone, so the
  // backup still holds the state from before the first save.
  EXPECT_EQ(folder_->get("backups/2024-05-01/shared.bin"), shared_before);
  // Only files about to be replaced are copied. acme's file was not written, so the day's folder
  // has no copy of it.
  EXPECT_FALSE(folder_->has(fs::path("backups/2024-05-01") /
                           data_file_path(folder_->path, "issuer:acme").filename()));

  const std::string shared_second = folder_->get("data/shared.bin");
  workspace["clients"][0]["name"] = "Three";
  // The day keeps only digits and "-"; an empty day makes no copy.
  ASSERT_TRUE(save(admin_, workspace, "../2024-05-02x").has_value());
  EXPECT_EQ(folder_->get("backups/2024-05-02/shared.bin"), shared_second);
  workspace["clients"][0]["name"] = "Four";
  ASSERT_TRUE(save(admin_, workspace, "").has_value());
  EXPECT_EQ(stored()["clients"][0]["name"], "Four");
  std::size_t days = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_->path / "backups")) ++days;
  // One folder for each of the two days; the save with the empty day was stored but added none.
  EXPECT_EQ(days, 2u);
}

TEST_F(ProtectedSave, AFailedWriteKeepsWhatWasWritten) {
  Json workspace = stored();
  workspace["clients"][0]["name"] = "Renamed";
  // One edit for each of two files, so the result shows how far the save got.
  record(workspace, "invoices", "i2")["total"] = 3;
  // The shared file cannot be replaced: a folder stands where its temporary file goes.
  fs::create_directories(temporary_path(data_file_path(folder_->path, "shared"), TempName::ReplaceExtension));
  const auto reply = save(admin_, workspace);
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("Could not write ")) << reply.error();
  // The issuer files before "shared" in byte order were written.
  EXPECT_EQ(find_record(stored(), "invoices", "i2")["total"], 3);
  // Files already written are not rolled back: after a failure acme holds the new state and the
  // shared file the old one.
  EXPECT_EQ(stored()["clients"][0]["name"], "First");
}

TEST_F(ProtectedSave, ANewIssuersFileIsNeverWrittenBeforeTheVaultHoldsItsKey) {
  Json workspace = stored();
  workspace["issuers"].push_back(Json{{"id", "zz"}, {"name", "Last"}});
  workspace["invoices"].push_back(Json{{"id", "i8"}, {"issuerId", "zz"}, {"number", "Z-1"}});
  // An edit to an existing file beside the new issuer, to show that it also has to wait for the
  // vault.
  record(workspace, "invoices", "i2")["total"] = 3;
  // The path depends on the id alone, so it can be worked out before the issuer exists.
  const fs::path zz = data_file_path(folder_->path, "issuer:zz");
  const auto before = data_files();

  // "vault.json" cannot be replaced: nothing is written and the session keeps no new key.
  const fs::path vault_tmp = temporary_path(vault_path(folder_->path), TempName::ReplaceExtension);
  // The inner folder keeps the blocking one from being empty, so a plain remove of the temporary
  // path can't clear it away.
  fs::create_directories(vault_tmp / "keep");
  auto reply = save(admin_, workspace);
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("Could not write ")) << reply.error();
  EXPECT_FALSE(fs::exists(zz));
  // A key left in the session would be one the vault doesn't hold, and a file sealed with it could
  // not be opened after the next sign-in.
  EXPECT_FALSE(admin_.keys.issuer_keys.contains("zz"));
  // The hashes include the vault and acme's file, so the vault is written ahead of the data files
  // and not just ahead of the new one.
  EXPECT_EQ(data_files(), before);

  fs::remove_all(vault_tmp);
  reply = save(admin_, workspace);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The failed attempt left no trace in the vault or the session, so the same document still
  // counts as adding the issuer.
  EXPECT_EQ(reply->created, std::vector<std::string>{"zz"});
  EXPECT_EQ(find_record(stored(), "invoices", "i8")["number"], "Z-1");
}

TEST_F(ProtectedSave, ADataFileFailingAfterTheVaultLeavesAFolderThatLoads) {
  Json workspace = stored();
  workspace["issuers"].push_back(Json{{"id", "zz"}, {"name", "Last"}});
  workspace["invoices"].push_back(Json{{"id", "i8"}, {"issuerId", "zz"}, {"number", "Z-1"}});
  const fs::path zz = data_file_path(folder_->path, "issuer:zz");
  const fs::path zz_tmp = temporary_path(zz, TempName::ReplaceExtension);
  // Blocks the new data file but not the vault, so the save fails between the two steps.
  fs::create_directories(zz_tmp / "keep");
  auto reply = save(admin_, workspace);
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("Could not write ")) << reply.error();
  EXPECT_FALSE(fs::exists(zz));
  // The vault lists the issuer and holds its key; the session keeps it.
  const Json vault = read_trusted_vault(folder_->path, admin_.keys).value();
  EXPECT_EQ(vault["issuers"], Json::parse(R"(["acme","globex","zz"])"));
  // The vault already holds this key, so the session must keep it: the next save needs it to write
  // the missing file.
  EXPECT_TRUE(admin_.keys.issuer_keys.contains("zz"));
  // The folder loads, without the issuer whose file is missing, also after a fresh sign-in.
  EXPECT_EQ(stored()["issuers"].size(), 2u);
  auto again = sign_in(platform_, folder_->path, admin_.id, kPassword);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_TRUE(again->keys.issuer_keys.contains("zz"));

  // The next save writes it.
  fs::remove_all(zz_tmp);
  reply = save(admin_, workspace);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // The vault lists "zz" since the failed save, so the issuer is no longer new. Its file is still
  // missing, which makes it a change.
  EXPECT_EQ(reply->created, std::vector<std::string>{});
  EXPECT_EQ(reply->changed, std::vector<std::string>{"issuer:zz"});
  EXPECT_EQ(stored()["issuers"].size(), 3u);
  EXPECT_EQ(find_record(stored(), "invoices", "i8")["number"], "Z-1");
}

TEST_F(ProtectedSave, TheStoreCommandsTakeTheSessionAndLogTheSave) {
  // Setup left the lock session empty and admin_ is not installed yet, so both commands are
  // refused.
  EXPECT_EQ(load_protected_data(folder_->path).error(), "locked: sign in first.");
  EXPECT_EQ(save_protected_data(platform_, folder_->path, "{}", kDay).error(),
            "locked: sign in first.");
  // From here on admin_ has been moved from. The rest of the test has to go through the store
  // commands and not through save() or stored().
  lock_session().install(std::move(admin_));

  const auto loaded = load_protected_data(folder_->path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  // The reply carries the workspace as a JSON string, so its text is taken out and parsed a second
  // time.
  Json workspace = Json::parse(loaded->json.get<std::string>());
  EXPECT_EQ(workspace["version"], 2);
  EXPECT_EQ(workspace["invoices"].size(), 4u);

  record(workspace, "invoices", "i1")["total"] = 5;
  const auto saved = save_protected_data(platform_, folder_->path, workspace.dump(), kDay);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->json, Json::parse(R"({"changed":["issuer:acme"],"created":[],"kept":[],"removed":[]})"));
  // The same document again: four empty lists and no entry.
  const auto unchanged = save_protected_data(platform_, folder_->path, workspace.dump(), kDay);
  ASSERT_TRUE(unchanged.has_value());
  EXPECT_EQ(unchanged->json, Json::parse(R"({"changed":[],"created":[],"kept":[],"removed":[]})"));

  const Json log = vault_log(folder_->path).value();
  EXPECT_EQ(log["ok"], true);
  // Two saves were made but there is one entry, since the second one changed nothing.
  ASSERT_EQ(log["entries"].size(), 1u);
  EXPECT_EQ(log["entries"][0]["action"], "data.save");
  EXPECT_EQ(log["entries"][0]["target"], "");
  // The log's detail is the reply itself, so the two have to keep the same form.
  EXPECT_EQ(log["entries"][0]["detail"], saved->json);
  EXPECT_EQ(log["entries"][0]["user"]["name"], "Ann");
}

}  // namespace
}  // namespace lw

namespace lw {
namespace {

// A save keeps what it left in each file for the session's next save; a file changed since,
// in place or replaced, is read again, so the next save compares with what the file holds.
TEST_F(ProtectedSave, FilesChangedSinceTheLastSaveAreReadAgain) {
  const fs::path acme = data_file_path(folder_->path, "issuer:acme");
  // The sealed bytes of the first state, signature included, to be put back later as a file that
  // still opens.
  const std::string first_state = folder_->get(fs::relative(acme, folder_->path));
  Json workspace = stored();
  record(workspace, "invoices", "i2")["total"] = 3;
  ASSERT_EQ(save(admin_, workspace).value().changed, std::vector<std::string>{"issuer:acme"});
  EXPECT_FALSE(admin_.known_files.files.empty());
  // The session's record of acme's file dates from the save just made, and the same document
  // against it gives four empty lists.
  ASSERT_EQ(save(admin_, workspace).value().to_json(),
            Json::parse(R"({"changed":[],"created":[],"kept":[],"removed":[]})"));

  // Replaced by its earlier state: the same document must be written again.
  ASSERT_TRUE(atomic_write(acme, first_state, TempName::ReplaceExtension).has_value());
  // The old file is signed and readable, so nothing is refused. Its i2 still has the total 50
  // while the document says 3; relying on what the session remembered would have missed that.
  EXPECT_EQ(save(admin_, workspace).value().changed, std::vector<std::string>{"issuer:acme"});
  EXPECT_EQ(find_record(stored(), "invoices", "i2")["total"], 3);

  // Changed in place, after the clock has moved on: read again, and found untrustworthy.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  {
    // The braces close the stream before the next save, so that the changed byte has reached the
    // file by then.
    std::string bytes = folder_->get(fs::relative(acme, folder_->path));
    const std::size_t at = bytes.find("\"sig\"");
    ASSERT_NE(at, std::string::npos);
    std::fstream file(acme, std::ios::in | std::ios::out | std::ios::binary);
    // `at` is the opening quote of "sig" in the envelope. The member name, its colon and the next
    // quote take 7 characters, so at + 9 is the third character of the base64 value.
    file.seekp(static_cast<std::streamoff>(at + 9));
    // One base64 letter replaces another, so the file keeps its length and still parses. That is
    // why the refusal is the "changed outside" sentence and not "damaged".
    file.put(bytes[at + 9] == 'A' ? 'B' : 'A');
  }
  const auto tampered = save(admin_, workspace);
  ASSERT_FALSE(tampered.has_value());
  EXPECT_EQ(tampered.error(), "An issuer's data file was changed outside the app, so it is not trusted.");

  // Another session knows nothing of this one's files.
  SignedInSession ed = editor(Json::object());
  // The record of known files belongs to one session, so a new session has to read the files
  // itself before its first save.
  EXPECT_TRUE(ed.known_files.files.empty());
}

}  // namespace
}  // namespace lw
