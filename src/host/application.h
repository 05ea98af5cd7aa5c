// The windowed application: configuration, schemes, the main window and the event loop.
#pragma once

namespace lw {

// Builds the configuration on its own 8 MiB-stack thread, registers the app's schemes and
// the command bridge, opens the main window in the setup step and runs the GTK main loop
// until the window is gone; then joins the task pool. Returns the process exit status: 0
// after a normal close, 101 when the configuration, the display or the window fails (the
// reason is written to standard error). Command-line arguments are ignored.
int run_application(int argc, char** argv);

}  // namespace lw
