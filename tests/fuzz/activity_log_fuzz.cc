// The activity log's raw bytes: any file checks into entries and problems, and the reply
// can be written.
#include "fuzz_support.h"
#include "vault/activity_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lw;
  static const SessionKeys keys = fuzz::admin_keys();
  const Json reply = check_activity_log(fuzz::text_of(data, size), keys);
  fuzz::require(reply["ok"] == reply["problems"].empty(), "ok means no problems");
  (void)reply.dump(-1, ' ', false, Json::error_handler_t::replace);
  return 0;
}
