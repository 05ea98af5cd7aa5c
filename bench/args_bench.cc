// How long reading a PDF sent as a JSON list of numbers takes, for the sizes the page sends
// to save_pdf, beside a plain DOM parse of the same text.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "main/args.h"

int main() {
  for (const std::size_t mib : {1, 5, 20}) {
    const std::size_t size = mib * 1024 * 1024;
    lw::CommandCall call;
    call.name = "save_pdf";
    // The request is built as text, with the same name and two arguments that the specs below ask
    // for.
    call.body = R"({"filename": "a.pdf", "bytes": [)";
    // 131 is odd, so 256 consecutive values of i give each byte value once: 0, 131, 6, 137 and so
    // on. Such a run takes 658 digits and 256 commas, about 3.57 characters per byte, so the 1 MiB
    // case is roughly 3.57 MiB of JSON, which the integer division in the report shows as 3.
    for (std::size_t i = 0; i < size; ++i) {
      if (i) call.body += ',';
      call.body += std::to_string((i * 131) % 256);
    }
    call.body += "]}";
    const std::vector<lw::ArgSpec> specs = {{"filename", lw::ArgType::Text},
                                            {"bytes", lw::ArgType::ByteList}};
    const auto start = std::chrono::steady_clock::now();
    auto args = lw::read_args("save_pdf", specs, call);
    // The clock stops before the result is checked, so the size comparison below is not part of
    // the figure.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!args || args->bytes("bytes").size() != size) {
      std::printf("read failed\n");
      return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    const auto dom_start = std::chrono::steady_clock::now();
    const auto dom = lw::Json::parse(call.body);
    const double dom_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - dom_start)
            .count();
    std::printf("byte list %zu MiB (%zu MiB of JSON): read_args %.1f ms (%.1f MiB/s of JSON); "
                "DOM parse %.1f ms, %zu nodes\n",
                mib, call.body.size() / (1024 * 1024), ms,
                static_cast<double>(call.body.size()) / (1024.0 * 1024.0) / (ms / 1000.0), dom_ms,
                dom["bytes"].size());
  }
  return 0;
}
