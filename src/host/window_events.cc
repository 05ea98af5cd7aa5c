#include "host/window_events.h"

#include "main/data_folder.h"
#include "vault/sign_in.h"

#if LEDGERWICK_AUTOMATION
#include <fstream>
#endif

namespace lw {

void on_main_window_destroyed(CommandContext& ctx) {
  // Closing the window is a sign-out: under the session lock the session leaves its slot,
  // its person gets a "signout" entry with the reason "close", and its keys are wiped.
  // Nobody signed in: nothing happens.
  vault_lock(resolve_data_folder(ctx.platform), "close");
#if LEDGERWICK_AUTOMATION
  // The test build records each call so the tests can see that it ran exactly once.
  if (auto log = ctx.platform.env("LEDGERWICK_TEST_EVENT_LOG"); log && !log->empty()) {
    std::ofstream out(*log, std::ios::app);
    out << "{\"event\":\"window-destroyed\"}\n";
  }
#endif
}

}  // namespace lw
