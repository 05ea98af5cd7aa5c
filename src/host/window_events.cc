#include "host/window_events.h"

#if LEDGERWICK_AUTOMATION
#include <fstream>
#endif

namespace lw {

void on_main_window_destroyed(CommandContext& ctx) {
  (void)ctx;
  // Sessions do not exist until data folders can be protected; the protection layer signs
  // the session out here (session lock, take the session, "signout" entry, wipe).
#if LEDGERWICK_AUTOMATION
  // The test build records each call so the tests can see that it ran exactly once.
  if (auto log = ctx.platform.env("LEDGERWICK_TEST_EVENT_LOG"); log && !log->empty()) {
    std::ofstream out(*log, std::ios::app);
    out << "{\"event\":\"window-destroyed\"}\n";
  }
#endif
}

}  // namespace lw
