/*
 * Looks a call up by name, reads its arguments, runs its handler and passes the result to the
 * responder. An inline command finishes all of this before dispatch_with returns, while a task
 * command moves the call into a pool job. Both paths go through run_command, so a handler that
 * throws still yields an error result to answer with.
 */
#include "main/dispatcher.h"

#include <exception>
#include <memory>

#include "main/command_table.h"

namespace lw {
namespace {

// Adds the closing full stop only when `what` lacks one: "disk full" and "disk full." give the
// same sentence.
std::string unexpected_failure(std::string_view command, std::string_view what) {
  std::string text = "Something went wrong while running ";
  text += command;
  text += ": ";
  text += what;
  if (!text.ends_with('.')) text += '.';
  return text;
}

// Per thread, so an inline command on one thread does not make in_inline_command() true on a
// worker.
thread_local bool running_inline = false;

// Overwrites the body of a call that carried a secret argument once it has been read.
void wipe_secret_body(const CommandSpec& entry, CommandCall& call) {
  if (has_secret_arg(entry.args)) wipe_text(call.body);
}

const CommandSpec* find(std::span<const CommandSpec> table, std::string_view name) {
  for (const CommandSpec& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

CommandResult run_command(CommandContext& ctx, const CommandSpec& entry,
                          const CommandCall& call) {
  try {
    // With JsonObjectOrRawBody, a raw body gets an empty argument list here, since the handler
    // takes that body from `call` itself.
    const bool json_args =
        entry.form == ArgForm::JsonObject ||
        (entry.form == ArgForm::JsonObjectOrRawBody && call.body_kind == CommandCall::Body::Json);
    auto args = read_args(entry.name, json_args ? std::span(entry.args) : std::span<const ArgSpec>(),
                          call);
    if (!args) return std::unexpected(std::move(args.error()));
    return entry.handler(ctx, *args, call);
  } catch (const std::exception& ex) {
    return std::unexpected(unexpected_failure(entry.name, ex.what()));
  } catch (...) {
    return std::unexpected(unexpected_failure(entry.name, "an unknown fault"));
  }
}

bool dispatch_with(std::span<const CommandSpec> table, CommandContext& ctx, CommandCall call,
                   Responder respond) {
  const CommandSpec* entry = find(table, call.name);
  if (entry == nullptr) return false;

  if (entry->runs == Runs::Inline) {
    running_inline = true;
    CommandResult result = run_command(ctx, *entry, call);
    // Reached even when the handler throws, because run_command turns the exception into a result;
    // the responder therefore runs with the flag cleared.
    running_inline = false;
    wipe_secret_body(*entry, call);
    respond(std::move(result));
    return true;
  }

  // The job owns the call and the responder; the table outlives every task.
  auto shared_respond = std::make_shared<Responder>(std::move(respond));
  // The responder is shared, not moved into the job, because a refused job must still be answered
  // below. `mutable` lets the job wipe its own `call`.
  const bool queued = ctx.tasks.submit(
      [&ctx, entry, call = std::move(call), shared_respond]() mutable {
        CommandResult result = run_command(ctx, *entry, call);
        wipe_secret_body(*entry, call);
        (*shared_respond)(std::move(result));
      });
  if (!queued) {
    (*shared_respond)(std::unexpected(std::string("The app is closing, so ") +
                                      std::string(entry->name) + " did not run."));
  }
  return true;
}

bool dispatch_command(CommandContext& ctx, CommandCall call, Responder respond) {
  return dispatch_with(command_table(), ctx, std::move(call), std::move(respond));
}

bool in_inline_command() { return running_inline; }

}  // namespace lw
