// The 40 commands the page can call.
#pragma once

#include <span>
#include <string>

#include "main/dispatcher.h"

namespace lw {

// Every command: its name, argument form and arguments, where it runs, and its handler.
// Built once; lives for the whole process.
std::span<const CommandSpec> command_table();

// A handler for a command whose feature does not exist yet: it always fails with
// `sentence`, never succeeds.
CommandHandler not_built(std::string sentence);

}  // namespace lw
