// What the app does when its window goes away.
#pragma once

#include "main/dispatcher.h"

namespace lw {

// Runs once, when the main window is destroyed (closing the window is a sign-out): takes
// the signed-in session out of its slot, appends "signout" with the reason "close" for that
// person and wipes the session. Resizing, focus, moves and theme changes never come here.
void on_main_window_destroyed(CommandContext& ctx);

}  // namespace lw
