/*
 * Checks the path of a command from its name and body, through the argument check, to one answer
 * handed to a responder. Most tests use a small table of their own, in which the same handler is
 * listed once as inline and once as a task, so that the two ways can be compared. Inline answers
 * arrive on the calling thread before dispatch returns; task answers come from a pool worker, so
 * those tests wait on Answers before they read. The others run the application's own table to
 * check its names and argument types.
 */
#include "main/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fake_platform.h"
#include "main/command_table.h"
#include "main/headers.h"

namespace lw {
namespace {

// Collects the answers a call gets, from whichever thread sends them.
struct Answers {
  // Guards both vectors below, which grow in step: threads[i] is the thread that sent results[i].
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CommandResult> results;
  std::vector<std::thread::id> threads;

  // The returned function holds a pointer to this object, so Answers must outlive every call that
  // was given it.
  Responder responder() {
    return [this](CommandResult result) {
      std::lock_guard lock(mutex);
      results.push_back(std::move(result));
      threads.push_back(std::this_thread::get_id());
      changed.notify_all();
    };
  }
  // Waits (up to 10 s) for at least `count` answers; the number there is.
  std::size_t wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    // The size is tested under the lock, so an answer that came before the wait began is still
    // seen. On a timeout the smaller count is returned and the caller's assertion fails instead of
    // the test hanging.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return results.size() >= count; });
    return results.size();
  }
};

// Leaves body_kind at its default, which the upload handler refuses as not raw.
CommandCall json_call(std::string name, std::string body) {
  CommandCall call;
  call.name = std::move(name);
  call.body = std::move(body);
  return call;
}

class Dispatcher : public ::testing::Test {
 protected:
  testing::FakePlatform platform;
  // Declared before ctx, which is built from it and the platform; members are initialised in the
  // order they are declared.
  TaskPool pool{2};
  CommandContext ctx{platform, pool};

  // Two commands with the same arguments, one inline and one task; both echo their input.
  std::vector<CommandSpec> table = {
      {"echo", ArgForm::JsonObject, Runs::Inline,
       {{"text", ArgType::Text}, {"count", ArgType::WholeNumber}}, echo},
      {"echo_task", ArgForm::JsonObject, Runs::Task,
       {{"text", ArgType::Text}, {"count", ArgType::WholeNumber}}, echo},
      {"upload", ArgForm::RawBody, Runs::Inline, {}, upload},
      {"explode", ArgForm::JsonObject, Runs::Task, {}, explode},
      {"misread", ArgForm::JsonObject, Runs::Inline, {{"id", ArgType::Text}}, misread},
  };

  // Stops the workers before the members are destroyed. Some tests have already shut the pool
  // down, so this is then a second call.
  void TearDown() override { pool.shutdown(); }

  // Adds the platform's time to the echoed arguments, which shows that the handler got the context
  // given to dispatch.
  static CommandResult echo(CommandContext& c, const Args& args, const CommandCall&) {
    return Reply::of_json({{"text", args.text("text")},
                           {"count", args.whole_number("count")},
                           {"now", c.platform.unix_time()}});
  }
  // Joins the body and the decoded header with "|", so one comparison covers both; "-" stands for
  // a header that cannot be read.
  static CommandResult upload(CommandContext&, const Args&, const CommandCall& call) {
    auto body = require_raw_body(call);
    if (!body) return std::unexpected(body.error());
    return Reply::of_bytes(std::string(*body) + "|" +
                           read_text_header(call, "x-file-name").value_or("-"));
  }
  static CommandResult explode(CommandContext&, const Args&, const CommandCall&) {
    throw std::runtime_error("disk on fire");
  }
  // Declares "id" as text but reads it as a whole number, so the argument check passes and the
  // failure happens inside the handler.
  static CommandResult misread(CommandContext&, const Args& args, const CommandCall&) {
    return Reply::of_json(args.whole_number("id"));
  }
};

TEST_F(Dispatcher, AnswersAnInlineCommandBeforeReturning) {
  Answers answers;
  ASSERT_TRUE(dispatch_with(table, ctx, json_call("echo", R"({"text": "hi", "count": 3})"),
                            answers.responder()));
  // Read without waiting or locking: an inline answer has to be there already.
  ASSERT_EQ(answers.results.size(), 1u);
  EXPECT_EQ(answers.threads[0], std::this_thread::get_id());
  ASSERT_TRUE(answers.results[0].has_value());
  EXPECT_EQ(answers.results[0]->json,
            Json::parse(R"({"text": "hi", "count": 3, "now": 1700000000})"));
}

TEST_F(Dispatcher, AnswersATaskCommandOnceFromAWorker) {
  Answers answers;
  ASSERT_TRUE(dispatch_with(table, ctx, json_call("echo_task", R"({"text": "x", "count": 1})"),
                            answers.responder()));
  ASSERT_EQ(answers.wait_for(1), 1u);
  // Shut down before the count is checked again, so that a second answer sent while the pool
  // finishes would be noticed.
  pool.shutdown();
  ASSERT_EQ(answers.results.size(), 1u);
  EXPECT_NE(answers.threads[0], std::this_thread::get_id());
  EXPECT_EQ(answers.results[0]->json["text"], "x");
}

TEST_F(Dispatcher, GivesTheSameArgumentErrorInlineAndInATask) {
  // In order: a missing key, a wrong type, a fraction form, a negative number, broken JSON, and
  // valid JSON that is not an object.
  const std::string bodies[] = {"{}", R"({"text": 5, "count": 1})",
                                R"({"text": "a", "count": 5.0})", R"({"text": "a", "count": -2})",
                                "[", "7"};
  for (const std::string& body : bodies) {
    // One table per form, so that the command name in the text is the same.
    std::vector<CommandSpec> inline_table = {table[0]};
    std::vector<CommandSpec> task_table = {table[1]};
    // The error text quotes the command name, so the task row takes the inline row's name to make
    // the two texts comparable.
    task_table[0].name = "echo";
    Answers inline_answers;
    Answers task_answers;
    TaskPool local_pool(1);  // destroyed (joined) before the tables it runs from
    CommandContext local{platform, local_pool};
    dispatch_with(inline_table, local, json_call("echo", body), inline_answers.responder());
    dispatch_with(task_table, local, json_call("echo", body), task_answers.responder());
    ASSERT_EQ(task_answers.wait_for(1), 1u);
    ASSERT_FALSE(inline_answers.results.at(0).has_value()) << body;
    ASSERT_FALSE(task_answers.results.at(0).has_value()) << body;
    EXPECT_EQ(inline_answers.results[0].error(), task_answers.results[0].error()) << body;
    EXPECT_TRUE(inline_answers.results[0].error().starts_with("invalid args `")) << body;
  }
}

// An unknown name returns false and must leave the responder uncalled, so that the caller can
// still answer it.
TEST_F(Dispatcher, DoesNotHandleUnknownOrMiscasedNames) {
  for (const char* name : {"ECHO", "Echo", "echo ", " echo", "echo_", "ech", ""}) {
    Answers answers;
    EXPECT_FALSE(dispatch_with(table, ctx, json_call(name, "{}"), answers.responder())) << name;
    EXPECT_TRUE(answers.results.empty()) << name;
  }
}

TEST_F(Dispatcher, TheApplicationTableMatchesWholeNamesOnly) {
  for (const char* name : {"Load_data", "LOAD_DATA", "load_data ", "load_datas", "load",
                           "vault_unlock2", "Command load_data"}) {
    Answers answers;
    EXPECT_FALSE(dispatch_command(ctx, json_call(name, "{}"), answers.responder())) << name;
    EXPECT_TRUE(answers.results.empty()) << name;
  }
}

TEST_F(Dispatcher, HandsRawBodiesAndHeadersToTheHandler) {
  CommandCall call;
  call.name = "upload";
  call.body_kind = CommandCall::Body::Raw;
  // The explicit length keeps the NUL byte, at which a plain literal would end.
  call.body = std::string("%PDF\0", 5);
  call.headers = {{"x-file-name", "Caf%C3%A9.pdf"}};
  Answers answers;
  ASSERT_TRUE(dispatch_with(table, ctx, call, answers.responder()));
  // 15 bytes: 5 of body with its NUL, the "|", and 9 of name, in which "%C3%A9" has become the two
  // bytes of one letter.
  EXPECT_EQ(answers.results.at(0)->bytes, std::string("%PDF\0|Caf\xC3\xA9.pdf", 15));

  Answers json_answers;
  dispatch_with(table, ctx, json_call("upload", "{}"), json_answers.responder());
  EXPECT_EQ(json_answers.results.at(0).error(), "Expected file contents.");
}

TEST_F(Dispatcher, TurnsExceptionsIntoErrorAnswers) {
  Answers task_answers;
  dispatch_with(table, ctx, json_call("explode", ""), task_answers.responder());
  ASSERT_EQ(task_answers.wait_for(1), 1u);
  EXPECT_EQ(task_answers.results[0].error(),
            "Something went wrong while running explode: disk on fire.");

  Answers inline_answers;
  // The argument is valid text, so the error begins with the running sentence and not with
  // "invalid args".
  dispatch_with(table, ctx, json_call("misread", R"({"id": "a"})"), inline_answers.responder());
  ASSERT_EQ(inline_answers.results.size(), 1u);
  EXPECT_TRUE(inline_answers.results[0].error().starts_with(
      "Something went wrong while running misread: "));
}

TEST_F(Dispatcher, AnswersATaskThatArrivesAfterShutdown) {
  pool.shutdown();
  Answers answers;
  // Still returns true, since the command is known. The refusal comes before dispatch returns, so
  // no wait is needed.
  ASSERT_TRUE(dispatch_with(table, ctx, json_call("echo_task", R"({"text": "x", "count": 1})"),
                            answers.responder()));
  ASSERT_EQ(answers.results.size(), 1u);
  EXPECT_EQ(answers.results[0].error(), "The app is closing, so echo_task did not run.");
}

TEST_F(Dispatcher, TheApplicationTableReadsArgumentsBeforeAnyHandler) {
  struct Case {
    std::string name;
    std::string body;
    std::string error;
  };
  // Each row breaks one argument, and the exact text shows which key is blamed. In the first,
  // "json" is fine and only "day" is missing; in the save_pdf row the list has the right type but
  // 256 is one above the largest byte.
  const Case cases[] = {
      {"save_data", R"({"json": "{}"})",
       "invalid args `day` for command `save_data`: command save_data missing required key day"},
      {"save_data", R"({"json": 5, "day": "2024-01-01"})",
       "invalid args `json` for command `save_data`: invalid type: integer `5`, expected a "
       "string"},
      {"vault_set_lock", R"({"minutes": 5.0})",
       "invalid args `minutes` for command `vault_set_lock`: invalid type: floating point "
       "`5.0`, expected a whole number of 0 or more"},
      {"vault_remove_person", R"({"id": 5})",
       "invalid args `id` for command `vault_remove_person`: invalid type: integer `5`, "
       "expected a string"},
      {"export_data", R"({"kind": "zip", "pdfs": "yes", "backups": true, "stamp": "s"})",
       "invalid args `pdfs` for command `export_data`: invalid type: string \"yes\", expected "
       "a boolean"},
      {"save_pdf", R"({"filename": "a.pdf", "bytes": [37, 80, 256]})",
       "invalid args `bytes` for command `save_pdf`: invalid value: integer `256`, expected a "
       "byte (0 to 255)"},
      {"vault_reset_password", R"({"id": "p", "password": "x", "mustChange": "no"})",
       "invalid args `mustChange` for command `vault_reset_password`: invalid type: string "
       "\"no\", expected a boolean"},
  };
  for (const Case& c : cases) {
    Answers answers;
    ASSERT_TRUE(dispatch_command(ctx, json_call(c.name, c.body), answers.responder()));
    // Serves inline and task rows alike, as it returns at once when the answer is already in.
    ASSERT_EQ(answers.wait_for(1), 1u) << c.name;
    EXPECT_EQ(answers.results[0].error(), c.error);
  }

  // A command that takes JSON arguments but is sent raw bytes is told so, with its first missing
  // key named.
  CommandCall bytes_to_json;
  bytes_to_json.name = "show_pdf";
  bytes_to_json.body_kind = CommandCall::Body::Raw;
  bytes_to_json.body = "x";
  Answers answers;
  dispatch_command(ctx, bytes_to_json, answers.responder());
  EXPECT_EQ(answers.results.at(0).error(),
            "invalid args `filename` for command `show_pdf`: command show_pdf expected a value "
            "for key filename but the IPC call used a bytes payload");
}

TEST(NotBuilt, NeverSucceeds) {
  testing::FakePlatform platform;
  TaskPool pool(1);
  CommandContext ctx{platform, pool};
  // The handler ignores its arguments, so empty ones are enough; the sentence comes back unchanged
  // as the error.
  const auto handler = not_built("Saving PDFs is not built yet.");
  const auto result = handler(ctx, Args(), CommandCall());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Saving PDFs is not built yet.");
}

}  // namespace
}  // namespace lw
