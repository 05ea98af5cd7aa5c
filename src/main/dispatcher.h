// The one entry for the page's command calls: finds the command, reads its arguments and
// runs it inline or on the task pool. Every handled call is answered exactly once.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "main/args.h"
#include "main/command.h"
#include "main/platform.h"
#include "main/task_pool.h"

namespace lw {

// What every command may use. Owned by the host, alive until the task pool is shut down.
struct CommandContext {
  Platform& platform;
  TaskPool& tasks;
};

// Runs one command whose arguments are already read and checked. `call` gives the raw
// body (require_raw_body) and the headers (read_text_header). Runs on the main thread for
// inline commands and on a worker for task commands.
using CommandHandler =
    std::function<CommandResult(CommandContext& ctx, const Args& args, const CommandCall& call)>;

// How a command takes its arguments.
enum class ArgForm {
  JsonObject,  // a JSON object of arguments, read by `args` before the handler runs
  RawBody,     // a raw body with headers, which the handler reads itself in its own order
  // Either: a JSON object read as for JsonObject, or a raw body that the handler reads
  // itself. A large text then travels as the body, with no JSON escaping and no second copy.
  JsonObjectOrRawBody,
};

// Where a command runs.
enum class Runs { Inline, Task };

// One row of the command table.
struct CommandSpec {
  std::string_view name;
  ArgForm form;
  Runs runs;
  std::vector<ArgSpec> args;  // in reading order; empty for commands without arguments
  CommandHandler handler;
};

// Reads the arguments and runs the handler; any exception becomes an error answer.
CommandResult run_command(CommandContext& ctx, const CommandSpec& entry, const CommandCall& call);

// Handles a call with the given table: false (and no answer) when no row has exactly that
// name; otherwise true, and `respond` is called once, before returning for an inline
// command, from a worker thread for a task command.
bool dispatch_with(std::span<const CommandSpec> table, CommandContext& ctx, CommandCall call,
                   Responder respond);

// Handles a call with the application's table (command_table()). See dispatch_with.
bool dispatch_command(CommandContext& ctx, CommandCall call, Responder respond);

// True while this thread runs an inline command, which must not wait long for anything.
bool in_inline_command();

}  // namespace lw
