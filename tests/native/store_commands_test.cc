/*
 * Runs the workspace, mail, folder and add-PDF commands against a real temporary folder and
 * compares both their answers and the files left on disk. Most tests put files in place, call a
 * command directly and read the folder back, while the last two go through the dispatcher as the
 * page does. A save touches up to three places in the data folder: the workspace file, a temporary
 * file beside it, and a copy of the day's first state under backups. Refusals are checked for the
 * exact sentence and for leaving those places as they were.
 */
#include "main/store_commands.h"
#include "vault/signed_in_session.h"

#include "main/dispatcher.h"
#include "main/task_pool.h"

#include "data_folder_fixture.h"

namespace lw {
namespace {
namespace fs = std::filesystem;
using testing::OpenerCall;

// The data folder is named by a pointer beside the application, as a user would set it up.
class Store : public testing::PointedDataFolderTest {
 protected:

  CommandResult save(const std::string& json, const std::string& day) {
    return save_data(platform, json, day);
  }
  // Uses EXPECT because ASSERT needs a function that returns void. A failed load is recorded and
  // answers "", so a test that expects "" still fails.
  std::string loaded() {
    auto r = load_data(platform);
    EXPECT_TRUE(r) << r.error();
    return r ? r->json.get<std::string>() : "";
  }
  std::string backup(const std::string& day) { return get(data / "backups" / ("invoices-" + day + ".json")); }
};

TEST_F(Store, FreshFolderLoadsEmptyAndTheFirstSaveCreatesItWithoutACopy) {
  point_to(root / "not" / "yet");
  data = root / "not" / "yet";
  EXPECT_EQ(loaded(), "");
  // Loading must not create the folder, not even its parent; only the save below does that.
  EXPECT_FALSE(fs::exists(root / "not"));

  ASSERT_TRUE(save("{}", "2024-05-06"));
  EXPECT_EQ(get(data / "invoices.json"), "{}");
  // There was no earlier workspace to keep, so no backups folder appears, and the temporary file
  // is gone.
  EXPECT_EQ(names_in(data), std::vector<std::string>{"invoices.json"});
}

TEST_F(Store, StoresAnyTextByteForByte) {
  // The zero-byte text needs its length of 10 spelled out, since a string built from the bare
  // literal would stop after "nul". The last text is 3 << 20 bytes, or 3 MiB.
  const std::string texts[] = {
      "",
      "not json at all {",
      "{\n  \"version\": 2\n}\r\n",
      "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\xA8",
      std::string("nul\0inside", 10),
      std::string(3 << 20, 'x'),
  };
  for (const std::string& text : texts) {
    auto saved = save(text, "2024-05-06");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_TRUE(saved->json.is_null());
    EXPECT_EQ(get(data / "invoices.json"), text);
    EXPECT_EQ(loaded(), text);
  }
  EXPECT_FALSE(fs::exists(data / "invoices.json.tmp"));
}

// Ids need to be unique only within one kind of record, and 1 and "1" count as the same id.
TEST_F(Store, ASaveThatRepeatsAnIdWithinAKindIsRefusedUntouched) {
  ASSERT_TRUE(save(R"({"version":2,"invoices":[{"id":"i1","status":"issued"}]})", "2024-05-06"));
  const std::string before = get(data / "invoices.json");
  const std::pair<const char*, const char*> cases[] = {
      {R"({"invoices":[{"id":"i1","total":1},{"id":"i2"},{"id":"i1","total":2}]})",
       "Two invoices have the same id."},
      {R"({"clients":[{"id":"c"},{"id":"c"}]})", "Two clients have the same id."},
      {R"({"issuers":[{"id":"a"},{"id":"a"}]})", "Two issuers have the same id."},
      {R"({"documents":[{"id":7},{"id":7}]})", "Two documents have the same id."},
      {R"({"persons":[{"id":"1"},{"id":1}]})", "Two persons have the same id."},
  };
  for (const auto& [json, refusal] : cases) {
    const auto reply = save(json, "2024-05-07");
    // Folds both outcomes into one text, so a save that was wrongly accepted shows up as "saved"
    // against the expected sentence.
    EXPECT_EQ(reply ? std::string("saved") : reply.error(), refusal) << json;
  }
  EXPECT_EQ(get(data / "invoices.json"), before);
  // The day is new, so a copy would exist if it were made before the id check. The refusal has to
  // come first.
  EXPECT_FALSE(fs::exists(data / "backups" / "invoices-2024-05-07.json"));
  // One id in two kinds, and records without ids, are no repeats.
  EXPECT_TRUE(save(R"({"clients":[{"id":"x"},{}],"invoices":[{"id":"x"},{}],"persons":[]})",
                   "2024-05-07"));
}

TEST_F(Store, KeepsTheFirstStateOfEachDay) {
  // Follow the day: saving A copies "yesterday's", and B and C find that copy and leave it alone.
  // Saving D on the next day copies C, which is the state that day began with.
  put(data / "invoices.json", "yesterday's");
  ASSERT_TRUE(save("A", "2024-05-06"));
  ASSERT_TRUE(save("B", "2024-05-06"));
  ASSERT_TRUE(save("C", "2024-05-06"));
  EXPECT_EQ(backup("2024-05-06"), "yesterday's");

  ASSERT_TRUE(save("D", "2024-05-07"));
  EXPECT_EQ(backup("2024-05-07"), "C");
  EXPECT_EQ(backup("2024-05-06"), "yesterday's");
  EXPECT_EQ(get(data / "invoices.json"), "D");
  EXPECT_EQ(names_in(data / "backups"),
            (std::vector<std::string>{"invoices-2024-05-06.json", "invoices-2024-05-07.json"}));
}

// Dropping every other character keeps the day from naming a path: "../../2024" becomes "2024". In
// "-and-more-" the letters go and the three dashes stay. "today" leaves nothing, so no copy is
// made.
TEST_F(Store, DailyCopyNameKeepsOnlyDigitsAndDashes) {
  struct Case {
    std::string day;
    std::optional<std::string> copy;  // nothing: no copy is made
  };
  const Case cases[] = {
      {"2024/05/06", "invoices-20240506.json"},
      {"2024-05-06-1234-and-more-5678", "invoices-2024-05-06-1234---5678.json"},  // uncut
      {"../../2024", "invoices-2024.json"},
      {"", std::nullopt},
      {"today", std::nullopt},
  };
  for (const Case& c : cases) {
    // Each row starts from an empty folder, or the copies of earlier rows would show up in the
    // listing.
    fs::remove_all(data);
    put(data / "invoices.json", "before");
    ASSERT_TRUE(save("after", c.day)) << c.day;
    EXPECT_EQ(names_in(data / "backups"),
              c.copy ? std::vector<std::string>{*c.copy} : std::vector<std::string>{})
        << c.day;
    if (c.copy) {
      EXPECT_EQ(get(data / "backups" / *c.copy), "before");
    }
    EXPECT_EQ(get(data / "invoices.json"), "after");
  }
}

// The daily copy is an extra. If it cannot be made, the new workspace is still written and the
// save still answers success.
TEST_F(Store, AFailedDailyCopyDoesNotStopTheSave) {
  put(data / "invoices.json", "before");
  put(data / "backups", "a file where the folder belongs");
  ASSERT_TRUE(save("after", "2024-05-06"));
  EXPECT_EQ(get(data / "invoices.json"), "after");

  fs::remove(data / "backups");
  // A folder already holds the copy's name. It must be neither replaced nor removed, and the save
  // goes on without a copy.
  fs::create_directories(data / "backups" / "invoices-2024-05-07.json");  // the name is taken
  ASSERT_TRUE(save("later", "2024-05-07"));
  EXPECT_TRUE(fs::is_directory(data / "backups" / "invoices-2024-05-07.json"));
  EXPECT_EQ(get(data / "invoices.json"), "later");
}

TEST_F(Store, FailedSavesAnswerTheSentenceAndKeepTheOldFile) {
  const std::string where = data.string();

  // A folder where the temporary file belongs: the old workspace stays as it was.
  put(data / "invoices.json", "kept");
  fs::create_directories(data / "invoices.json.tmp");
  auto saved = save("new", "2024-05-06");
  ASSERT_FALSE(saved);
  // The sentence names the temporary file, since that is the write that failed. The workspace is
  // replaced by a rename only after a complete write, so the old content is still there.
  EXPECT_EQ(saved.error(), "Could not write " + where + "/invoices.json.tmp: Is a directory");
  EXPECT_EQ(get(data / "invoices.json"), "kept");
  EXPECT_TRUE(fs::is_directory(data / "invoices.json.tmp"));

  // A folder where the workspace file belongs: the rename fails, nothing is lost.
  fs::remove_all(data);
  // The new text can be written to the temporary file here, but a file cannot be renamed over a
  // folder, so the sentence names invoices.json itself.
  fs::create_directories(data / "invoices.json" / "inside");
  saved = save("new", "2024-05-06");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Could not write " + where + "/invoices.json: Is a directory");
  EXPECT_TRUE(fs::is_directory(data / "invoices.json" / "inside"));

  // A file where the data folder belongs.
  put(root / "plain-file", "x");
  // The data folder would lie below a plain file, so creating it fails before any workspace file
  // is tried.
  point_to(root / "plain-file" / "data");
  saved = save("new", "2024-05-06");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(),
            "Could not create " + (root / "plain-file" / "data").string() + ": Not a directory");
}

TEST_F(Store, LoadFailuresNameTheFile) {
  const std::string file = (data / "invoices.json").string();
  // In UTF-8 the byte E9 opens a three-byte sequence, and here nothing follows it. The load
  // refuses such a file with the system's text for EILSEQ and does not hand on broken text.
  put(data / "invoices.json", "caf\xE9");  // Latin-1, not UTF-8
  auto r = load_data(platform);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not read " + file + ": Invalid or incomplete multibyte or wide character");

  fs::remove(data / "invoices.json");
  fs::create_directory(data / "invoices.json");
  r = load_data(platform);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not read " + file + ": Is a directory");
}

TEST_F(Store, DataPathNamesTheFileWithoutLookingAtTheDisk) {
  point_to(root / "no such" / "folder");
  auto r = data_path(platform);
  ASSERT_TRUE(r);
  // The answer is built from the configured folder alone, so a folder that does not exist still
  // gets its path, and asking does not create it.
  EXPECT_EQ(r->json, (root / "no such" / "folder" / "invoices.json").string());
  EXPECT_FALSE(fs::exists(root / "no such"));

  point_to(data);
  // A vault.json marks the folder as protected, yet the path is still told, with the same file
  // name, and nobody has to be signed in.
  put(data / "vault.json", "{}");
  r = data_path(platform);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->json, (data / "invoices.json").string());
}

TEST_F(Store, ProtectedFolderWithNobodySignedInIsRefusedUntouched) {
  (void)lock_session().take();
  // The presence of this file is enough to count as protected; its content here is just an empty
  // object.
  put(data / "vault.json", "{}");
  put(data / "invoices.json", "stale plain file");
  CommandCall pdf{"add_pdf", CommandCall::Body::Raw, "%PDF", {{"x-file-name", "a.pdf"}}};
  // The list is built before the loop starts, so all three commands have already run by the time
  // the first answer is checked.
  for (auto result : {load_data(platform), save("new", "2024-05-06"), add_pdf(platform, pdf)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "locked: sign in first.");
  }
  // No Invoices, backups or temporary entry was added: the refusal comes before any folder or file
  // is created.
  EXPECT_EQ(names_in(data), (std::vector<std::string>{"invoices.json", "vault.json"}));
  EXPECT_EQ(get(data / "invoices.json"), "stale plain file");
}

TEST_F(Store, FolderThatCannotBeCheckedForProtectionIsNotWrittenInPlain) {
  // The link points to itself, so whether a vault.json lies inside cannot be found out. Not
  // knowing has to count as protected, or the workspace could be written in plain text into a
  // protected folder.
  fs::create_symlink(root / "loop", root / "loop");  // every look inside fails with ELOOP
  point_to(root / "loop");
  (void)lock_session().take();
  auto saved = save("secret workspace", "2024-05-06");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "locked: sign in first.");
}

TEST_F(Store, OpenMailTakesOnlyMailtoLinks) {
  // The link reaches the opener exactly as given, with the "%20" still encoded.
  EXPECT_TRUE(open_mail(platform, "mailto:ana@example.com?subject=Invoice%205"));
  EXPECT_TRUE(open_mail(platform, "mailto:"));
  EXPECT_EQ(platform.opened,
            (std::vector<OpenerCall>{{"uri", "mailto:ana@example.com?subject=Invoice%205"},
                                     {"uri", "mailto:"}}));

  // The prefix check is exact: capitals, a leading space or a missing colon are each refused.
  for (const char* url : {"MAILTO:ana@example.com", "Mailto:x", " mailto:x", "mailto", "",
                          "https://example.com", "file:///etc/passwd"}) {
    auto r = open_mail(platform, url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error(), "Only mailto: links can be opened.");
  }
  // Still the two openings from above, so no refused link reached the opener.
  EXPECT_EQ(platform.opened.size(), 2u);

  platform.opener_failure = "No application is registered as handling this file";
  auto r = open_mail(platform, "mailto:x");
  ASSERT_FALSE(r);
  // The opener's own text follows a fixed opening, so the user learns both which step failed and
  // why.
  EXPECT_EQ(r.error(), "Could not open the mail app: No application is registered as handling this file");
}

TEST_F(Store, ShowDataFolderCreatesAndOpensIt) {
  const fs::path folder = root / "shared drive" / "ledger";
  point_to(folder);
  auto r = show_data_folder(platform);
  // The folder and its parent did not exist before the call. They are made first, so the file
  // manager has something to open.
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->json.is_null());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(platform.opened, (std::vector<OpenerCall>{{"open", folder.string()}}));

  platform.opener_failure = "Operation not supported";
  r = show_data_folder(platform);
  ASSERT_FALSE(r);
  // The opener's text is passed on as it is here, without the opening sentence that open_mail puts
  // before it.
  EXPECT_EQ(r.error(), "Operation not supported");

  put(root / "plain-file", "x");
  point_to(root / "plain-file");
  platform.opener_failure.reset();
  // Cleared together with the set failure, so the empty list below shows that the opener was not
  // asked once creating the folder had failed.
  platform.opened.clear();
  r = show_data_folder(platform);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not create " + (root / "plain-file").string() + ": Not a directory");
  EXPECT_TRUE(platform.opened.empty());
}

// Keeps the store fixture and adds a short way to send a raw body, so most tests name just the
// headers they care about.
class AddPdf : public Store {
 protected:
  CommandResult add(std::map<std::string, std::string> headers, std::string body = "%PDF-1.7") {
    return add_pdf(platform, CommandCall{"add_pdf", CommandCall::Body::Raw, body, headers});
  }
};

TEST_F(AddPdf, ChoosesFolderAndNameAsTheHeadersSay) {
  struct Case {
    std::map<std::string, std::string> headers;
    fs::path lands;  // relative to the data folder
  };
  // Names are percent-decoded before they are cleaned: "%2E%2E%2Fup.pdf" becomes "../up.pdf", the
  // slash turns into a space, and the leading dots go, leaving " up.pdf". The folder header counts
  // only when it is exactly "Documents"; "documents" and "../Documents" both fall back to
  // Invoices.
  const Case cases[] = {
      {{{"x-file-name", "Invoice 7.pdf"}}, "Invoices/Invoice 7.pdf"},
      {{{"x-file-name", "SCAN.PDF"}}, "Invoices/SCAN.PDF"},
      {{}, "Invoices/Invoice.pdf"},
      {{{"x-file-name", "Quote.pdf"}, {"x-folder", "Documents"}}, "Documents/Quote.pdf"},
      {{{"x-file-name", "Quote.pdf"}, {"x-folder", "documents"}}, "Invoices/Quote.pdf"},
      {{{"x-file-name", "Caf%C3%A9.pdf"}}, "Invoices/Caf\xC3\xA9.pdf"},
      // Separators become spaces and end dots go, so no name leaves its folder.
      {{{"x-file-name", "../../escape.pdf"}}, "Invoices/ .. escape.pdf"},
      {{{"x-file-name", "%2E%2E%2Fup.pdf"}, {"x-folder", "../Documents"}}, "Invoices/ up.pdf"},
  };
  for (const Case& c : cases) {
    auto r = add(c.headers);
    ASSERT_TRUE(r) << c.lands << ": " << r.error();
    EXPECT_EQ(r->json, true) << c.lands;
    EXPECT_EQ(get(data / c.lands), "%PDF-1.7") << c.lands;
  }
  // A name that had climbed out of the data folder would show here as a third entry.
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"app", "data"}));
  EXPECT_EQ(names_in(data), (std::vector<std::string>{"Documents", "Invoices"}));
  // Of the eight rows one goes to Documents, so seven PDFs remain here.
  EXPECT_EQ(names_in(data / "Invoices").size(), 7u);  // no temporary file left
}

TEST_F(AddPdf, NeverReplacesWhatIsThere) {
  auto first = add({{"x-file-name", "a.pdf"}}, "first");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->json, true);
  auto second = add({{"x-file-name", "a.pdf"}}, "second");
  ASSERT_TRUE(second);
  // A taken name is not an error: the command succeeds and answers false, and true means that the
  // file was added.
  EXPECT_EQ(second->json, false);
  EXPECT_EQ(get(data / "Invoices" / "a.pdf"), "first");

  fs::create_directories(data / "Invoices" / "taken.pdf");
  // An existence check that follows links would call this name free, since its target is missing.
  // The name still counts as taken, and nothing may be created at the target.
  fs::create_symlink(root / "nowhere", data / "Invoices" / "dangling.pdf");
  for (const char* name : {"taken.pdf", "dangling.pdf"}) {
    auto r = add({{"x-file-name", name}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->json, false) << name;
  }
  EXPECT_FALSE(fs::exists(root / "nowhere"));
  EXPECT_EQ(names_in(data / "Invoices"),
            (std::vector<std::string>{"a.pdf", "dangling.pdf", "taken.pdf"}));
}

TEST_F(AddPdf, RefusalsAnswerTheirSentences) {
  const std::string data_text = data.string();
  struct Case {
    CommandCall call;
    std::string sentence;
  };
  // The ending alone decides, so "notes.pdf.txt" fails and so does "pdf" without a dot. The
  // sentence names the folder chosen by the header. A JSON body is refused even when the name is
  // fine.
  const Case cases[] = {
      {{"add_pdf", CommandCall::Body::Raw, "x", {{"x-file-name", "notes.txt"}}},
       "Only PDFs are added to the Invoices folder."},
      {{"add_pdf", CommandCall::Body::Raw, "x", {{"x-file-name", "notes.pdf.txt"}, {"x-folder", "Documents"}}},
       "Only PDFs are added to the Documents folder."},
      {{"add_pdf", CommandCall::Body::Raw, "x", {{"x-file-name", "pdf"}}},
       "Only PDFs are added to the Invoices folder."},
      {{"add_pdf", CommandCall::Body::Json, "{}", {{"x-file-name", "a.pdf"}}},
       "Expected file contents."},
  };
  for (const Case& c : cases) {
    auto r = add_pdf(platform, c.call);
    ASSERT_FALSE(r) << c.sentence;
    EXPECT_EQ(r.error(), c.sentence);
  }
  EXPECT_TRUE(names_in(data / "Invoices").empty());

  // An empty body is still a file's content when sent raw, so it is stored like any other.
  auto empty = add({{"x-file-name", "empty.pdf"}}, "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->json, true);

  put(data / "Documents", "a file where the folder belongs");
  auto r = add({{"x-file-name", "a.pdf"}, {"x-folder", "Documents"}});
  ASSERT_FALSE(r);
  // The plain file standing at Documents is left in place, and the sentence names it as the folder
  // that could not be created.
  EXPECT_EQ(r.error(), "Could not create " + data_text + "/Documents: Not a directory");
}

// The page reaches these commands through the dispatcher; the rows must lead here.
TEST_F(Store, DispatcherRunsTheRealCommands) {
  TaskPool tasks(1);
  CommandContext ctx{platform, tasks};
  // Wraps the callback style of the dispatcher in a plain call. The callback writes to a local by
  // reference, which works because these commands answer before dispatch_command returns.
  auto call = [&](std::string name, CommandCall::Body kind, std::string body,
                  std::map<std::string, std::string> headers = {}) {
    std::optional<CommandResult> answer;
    EXPECT_TRUE(dispatch_command(ctx, CommandCall{name, kind, body, headers},
                                 [&](CommandResult r) { answer = std::move(r); }));
    EXPECT_TRUE(answer.has_value()) << name;  // inline: answered before dispatch returns
    // Falls back to an error result, so a missing answer is reported by the checks and an empty
    // optional is not read.
    return answer.value_or(std::unexpected(std::string("no answer")));
  };
  const auto json = CommandCall::Body::Json;

  // The workspace is a string inside the JSON arguments, so its quotes are escaped once more. The
  // load below gives back the inner text without that layer.
  EXPECT_EQ(call("save_data", json, R"({"json":"{\"version\":2}","day":"2024-05-06"})")->json, nullptr);
  EXPECT_EQ(call("load_data", json, "")->json, "{\"version\":2}");
  EXPECT_EQ(call("data_path", json, "{}")->json, (data / "invoices.json").string());
  EXPECT_EQ(call("open_mail", json, R"({"url":"ftp://x"})").error(), "Only mailto: links can be opened.");
  EXPECT_EQ(call("show_data_folder", json, "{}")->json, nullptr);
  EXPECT_EQ(call("add_pdf", CommandCall::Body::Raw, "%PDF", {{"x-file-name", "a.pdf"}})->json, true);
  EXPECT_EQ(call("add_pdf", json, "{}").error(), "Expected file contents.");

  auto missing_day = call("save_data", json, R"({"json":"changed"})");
  ASSERT_FALSE(missing_day);
  EXPECT_TRUE(missing_day.error().starts_with("invalid args `day` for command `save_data`"));
  // The call without a day was refused while its arguments were read, so "changed" never reached
  // the file.
  EXPECT_EQ(get(data / "invoices.json"), "{\"version\":2}");
  tasks.shutdown();
}

// The page sends the workspace as the body itself, the day in a header: stored byte for
// byte, the day's first state kept under the header's day; bytes that are not UTF-8 are
// refused before anything is touched.
TEST_F(Store, SaveDataTakesTheWorkspaceAsARawBody) {
  TaskPool tasks(1);
  CommandContext ctx{platform, tasks};
  // As in the test above, the answer arrives through a callback that runs before the dispatch
  // returns.
  auto save_body = [&](std::string body, std::map<std::string, std::string> headers) {
    std::optional<CommandResult> answer;
    dispatch_command(ctx, CommandCall{"save_data", CommandCall::Body::Raw, std::move(body), headers},
                     [&](CommandResult r) { answer = std::move(r); });
    return answer.value_or(std::unexpected(std::string("no answer")));
  };
  put(data / "invoices.json", "yesterday's");
  // Line breaks, indentation, an accented letter and escaped quotes are all in here, so parsing
  // the text and writing it out again would probably change some bytes and fail the comparison.
  const std::string text = "{\n  \"version\": 2,\n  \"notes\": \"caf\xC3\xA9 \\\"quoted\\\"\"\n}";
  auto saved = save_body(text, {{"x-day", "2024-05-06"}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->json.is_null());
  EXPECT_EQ(get(data / "invoices.json"), text);
  EXPECT_EQ(backup("2024-05-06"), "yesterday's");

  // No day: saved, and no copy is kept under an empty name.
  ASSERT_TRUE(save_body("{}", {}));
  EXPECT_EQ(get(data / "invoices.json"), "{}");
  // The copy from the first save is still the only one, although the second save replaced an
  // existing workspace.
  EXPECT_EQ(names_in(data / "backups"), std::vector<std::string>{"invoices-2024-05-06.json"});

  // The first text ends in the middle of a two-byte character, FF occurs nowhere in UTF-8, and ED
  // A0 80 encodes a surrogate, which UTF-8 forbids. The last one follows 4096 plain letters, so
  // checking just the start of the body would miss it.
  for (const std::string& bad : {std::string("caf\xC3"), std::string("\xFF{}"),
                                std::string(4096, 'a') + "\xED\xA0\x80"}) {
    auto refused = save_body(bad, {{"x-day", "2024-05-07"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "The data to save is not valid.");
  }
  EXPECT_EQ(get(data / "invoices.json"), "{}");
  // The refused saves used a new day, so a copy made before the check would be found under that
  // name.
  EXPECT_FALSE(fs::exists(data / "backups" / "invoices-2024-05-07.json"));
  tasks.shutdown();
}

}  // namespace
}  // namespace lw
