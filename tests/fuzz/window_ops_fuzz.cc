// The page's window operations: any body gives an operation or a 400 answer.
#include "fuzz_support.h"
#include "host/ipc_request.h"

// The facts are those of the page's own call, so the body alone decides whether window_op_from
// gives an operation.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lw::fuzz::require;
  const std::string_view body = lw::fuzz::text_of(data, size);
  lw::IpcRequestFacts facts;
  facts.method = "POST";
  facts.host = "localhost";
  facts.from_main_web_view = true;
  facts.page_uri = "app://localhost/index.html";
  for (const char* path : {"/__window/theme", "/__window/destroy"}) {
    facts.path = path;
    const auto op = lw::window_op_from(facts, body);
    if (!op) {
      require(op.error().status == 400, "a refused operation is a 400");
    } else if (op->theme) {
      require(*op->theme == "light" || *op->theme == "dark", "only the two themes");
    }
  }
  return 0;
}
