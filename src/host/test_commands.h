// Commands that exist only in the test build, so the end-to-end tests can drive every
// kind of answer through the real bridge. Their names all begin "__test_".
#pragma once

#include <span>

#include "main/dispatcher.h"

namespace lw {

// The test build's extra commands; empty in the shipped build.
std::span<const CommandSpec> test_command_table();

}  // namespace lw
