// Commands that exist only in the test build, so the end-to-end tests can drive every
// kind of answer through the real bridge. Their names all begin "__test_".
#pragma once

#include <functional>
#include <span>

#include "main/dispatcher.h"

namespace lw {

// What the test commands may do to the window; set by the host once the window exists.
struct TestHooks {
  std::function<void()> request_close;     // as if the user clicked the close button
  std::function<void()> crash_then_close;  // the page's web process dies, then a close
};

// The test build's extra commands; empty in the shipped build.
std::span<const CommandSpec> test_command_table();

// Gives the test commands their window hooks (no effect in the shipped build).
void install_test_hooks(TestHooks hooks);

}  // namespace lw
