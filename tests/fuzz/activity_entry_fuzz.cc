// Sealed activity-log entries: anyone holding the public audit key can seal any bytes as an
// entry. Each one, chained properly and appended after it, opens or is a problem, and the
// reply can be written.
#include "fuzz_support.h"
#include "main/helpers.h"
#include "vault/activity_log.h"
#include "vault/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lw;
  static const SessionKeys keys = fuzz::admin_keys();
  fuzz::FuzzPlatform platform;
  const auto box = seal_key(platform, keys.audit_key->public_key,
                            byte_span(fuzz::text_of(data, size)));
  fuzz::require(box.has_value(), "sealing works");
  const std::string line = Json{{"box", *box}, {"prev", std::string(64, '0')}, {"seq", 1}}.dump();
  const Json reply = check_activity_log(line + "\n", keys);
  fuzz::require(reply["entries"].size() + reply["problems"].size() == 1, "one line, one result");
  (void)reply.dump(-1, ' ', false, Json::error_handler_t::replace);
  return 0;
}
