// Header decoding: read_text_header gives valid UTF-8 or nothing, percent_decode never grows
// a text, and the bridge turns any header into a call or an answer.
#include "fuzz_support.h"
#include "host/ipc_request.h"
#include "main/headers.h"
#include "main/unicode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lw::fuzz::require;
  const std::string_view text = lw::fuzz::text_of(data, size);
  require(lw::percent_decode(text).size() <= text.size(), "decoding never grows a text");

  lw::CommandCall call;
  call.body_kind = lw::CommandCall::Body::Raw;
  call.headers["x-file-name"] = std::string(text);
  if (const auto value = lw::read_text_header(call, "X-File-Name")) {
    require(lw::is_valid_utf8(*value), "a header reads as valid UTF-8");
  }

  lw::IpcRequestFacts facts;
  facts.method = "POST";
  facts.host = "localhost";
  facts.path = "/__ipc/" + std::string(text.substr(0, 64));
  facts.from_main_web_view = true;
  facts.page_uri = "app://localhost/index.html";
  facts.headers = {{"x-ipc-token", "t"}, {"x-ipc-body", "raw"}, {"x-day", std::string(text)}};
  if (lw::admit_bridge_request(facts, "t")) {
    if (auto made = lw::command_call_from(facts, std::string(text))) {
      (void)lw::read_text_header(*made, "x-day");
    }
  }
  (void)lw::body_ceiling(facts.path);
  return 0;
}
