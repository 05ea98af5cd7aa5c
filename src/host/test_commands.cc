/*
 * Supplies commands that answer with JSON, text, raw bytes, nothing or a failure, so that tests
 * can check how those kinds of answer cross the bridge. The dispatcher gets them through one
 * static table. The two closing commands work on hooks that the host installs separately; they
 * answer first and let the main loop run the hook afterwards. Without LEDGERWICK_AUTOMATION the
 * table is empty and installing hooks does nothing.
 */
#include "host/test_commands.h"

#if LEDGERWICK_AUTOMATION

#include <glib.h>

#include <atomic>
#include <fstream>
#include <vector>

#include "main/headers.h"

namespace lw {

namespace {

// Counts the calls of __test_touch, so a test sees whether a refused request ran anything.
std::atomic<unsigned> touches{0};

CommandResult echo_json(CommandContext&, const Args&, const CommandCall& call) {
  // The last argument turns exceptions off, so text that is not JSON does not throw here.
  const Json args = call.body.empty() ? Json::object() : Json::parse(call.body, nullptr, false);
  return Reply::of_json(Json{{"echo", args}, {"text", "Café ✓"}, {"list", {1, "two", nullptr}}});
}

CommandResult text(CommandContext&, const Args&, const CommandCall&) {
  return Reply::of_json("A plain text answer.");
}

CommandResult bytes(CommandContext&, const Args&, const CommandCall&) {
  // Holds each byte value once, in order, zero included. Treating the body as a C string or as
  // UTF-8 anywhere on the way would visibly damage it.
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<char>(i);
  return Reply::of_bytes(std::move(all));
}

CommandResult empty_bytes(CommandContext&, const Args&, const CommandCall&) {
  return Reply::of_bytes("");
}

CommandResult fail(CommandContext&, const Args&, const CommandCall&) {
  // The quotes and the non-ASCII letters show whether an error sentence is escaped and encoded
  // properly on its way to the page.
  return std::unexpected(std::string("The test command failed on purpose: \"quotes\" & ünïcode."));
}

// Describes a raw body and the x-name header the way a byte command reads them.
CommandResult raw_info(CommandContext&, const Args&, const CommandCall& call) {
  auto body = require_raw_body(call);
  if (!body) return std::unexpected(body.error());
  // Bytes are added as unsigned values, so a body of FF 01 gives 256, not 0.
  std::uint64_t sum = 0;
  for (unsigned char c : *body) sum += c;
  const auto name = read_text_header(call, "x-name");
  return Reply::of_json(Json{{"length", body->size()},
                             {"sum", sum},
                             {"name", name ? Json(*name) : Json(nullptr)}});
}

// Runs on the task pool; says whether it ran off the main thread.
CommandResult task(CommandContext&, const Args& args, const CommandCall&) {
  // The thread that runs the main loop owns the default context, so a pool thread reads false
  // here.
  const bool on_main = g_main_context_is_owner(g_main_context_default());
  return Reply::of_json(Json{{"onMainThread", on_main}, {"value", args.text("value")}});
}

CommandResult touch(CommandContext&, const Args&, const CommandCall&) {
  // Answers the count with this call included: the first touch gives 1. The increment is atomic,
  // so no call is lost.
  return Reply::of_json(++touches);
}

// Looked up when a command runs, not when the table is built, so hooks installed after the table
// was handed out still take effect.
TestHooks& hooks() {
  static TestHooks installed;
  return installed;
}

// Runs `hook` from the main loop once the command has answered, after `delay_ms`.
CommandResult later(const std::function<void()>& hook, std::uint64_t delay_ms = 0) {
  // A hook is empty until install_test_hooks has set it, and calling an empty std::function
  // throws.
  if (!hook) return std::unexpected(std::string("The window is not there."));
  // The timer fires after this function has returned, so it needs a copy of its own. GLib frees it
  // through the destroy callback below.
  auto* copy = new std::function<void()>(hook);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT_IDLE, static_cast<guint>(delay_ms),
      [](gpointer f) {
        (*static_cast<std::function<void()>*>(f))();
        // Makes the timer fire once; removing the source also triggers the callback that deletes
        // the copy.
        return G_SOURCE_REMOVE;
      },
      copy, [](gpointer f) { delete static_cast<std::function<void()>*>(f); });
  return Reply::null();
}

CommandResult request_close(CommandContext&, const Args& args, const CommandCall&) {
  return later(hooks().request_close, args.whole_number("delay"));
}

CommandResult crash_then_close(CommandContext&, const Args& args, const CommandCall&) {
  return later(hooks().crash_then_close, args.whole_number("delay"));
}

CommandResult touches_so_far(CommandContext&, const Args&, const CommandCall&) {
  return Reply::of_json(touches.load());
}

// Appends {"note": text} to the test event log, so a page run without WebDriver can report.
CommandResult note(CommandContext& ctx, const Args& args, const CommandCall&) {
  const auto log = ctx.platform.env("LEDGERWICK_TEST_EVENT_LOG");
  if (!log || log->empty()) return std::unexpected(std::string("No test event log is set."));
  std::ofstream out(*log, std::ios::app);
  // Text that is not valid UTF-8 gets replacement characters; by default dump would throw on it.
  out << Json{{"note", args.text("text")}}.dump(-1, ' ', false, Json::error_handler_t::replace)
      << "\n";
  if (!out) return std::unexpected(std::string("Could not write the test event log."));
  return Reply::null();
}

// The vector is static because test_command_table hands out a span into it, which must stay valid
// after the call.
const std::vector<CommandSpec>& table() {
  static const std::vector<CommandSpec> commands = {
      {"__test_json", ArgForm::JsonObject, Runs::Inline, {}, echo_json},
      {"__test_text", ArgForm::JsonObject, Runs::Inline, {}, text},
      {"__test_bytes", ArgForm::JsonObject, Runs::Inline, {}, bytes},
      {"__test_empty_bytes", ArgForm::JsonObject, Runs::Inline, {}, empty_bytes},
      {"__test_fail", ArgForm::JsonObject, Runs::Inline, {}, fail},
      {"__test_raw_info", ArgForm::RawBody, Runs::Inline, {}, raw_info},
      {"__test_task", ArgForm::JsonObject, Runs::Task, {{"value", ArgType::Text}}, task},
      {"__test_touch", ArgForm::JsonObject, Runs::Inline, {}, touch},
      {"__test_touches", ArgForm::JsonObject, Runs::Inline, {}, touches_so_far},
      {"__test_note", ArgForm::JsonObject, Runs::Inline, {{"text", ArgType::Text}}, note},
      {"__test_request_close", ArgForm::JsonObject, Runs::Inline, {{"delay", ArgType::WholeNumber}},
       request_close},
      {"__test_crash_then_close", ArgForm::JsonObject, Runs::Inline,
       {{"delay", ArgType::WholeNumber}}, crash_then_close},
  };
  return commands;
}

}  // namespace

std::span<const CommandSpec> test_command_table() { return table(); }

void install_test_hooks(TestHooks installed) { hooks() = std::move(installed); }

}  // namespace lw

#else

namespace lw {
std::span<const CommandSpec> test_command_table() { return {}; }
void install_test_hooks(TestHooks) {}
}  // namespace lw

#endif  // LEDGERWICK_AUTOMATION
