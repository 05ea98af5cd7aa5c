// What the benchmarks share: a scratch folder on the disk being measured, medians and
// timings, peak memory, and a generated workspace.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lw::bench {

using Clock = std::chrono::steady_clock;

// The disk to measure: the first argument, else the working folder.
inline std::filesystem::path disk_of(int argc, char** argv) {
  return argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::current_path();
}

// A new folder "<prefix>-XXXXXX" under `base`; none (after printing why) when it cannot be
// made.
inline std::optional<std::filesystem::path> make_scratch_folder(const std::filesystem::path& base,
                                                                std::string_view prefix = "lw-bench") {
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return std::nullopt;
  }
  return std::filesystem::path(pattern);
}

inline double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

inline double since_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's peak resident memory so far, in KiB.
inline long peak_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Starts a new peak-memory measurement: the kernel forgets the process's high-water mark.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// `prefix` followed by the number `n` ("inv-" and 7: "inv-7").
inline std::string numbered(std::string_view prefix, int n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

// A workspace of `invoices` invoices of five lines each over `issuers` issuers; with
// `clients`, that many clients, each invoice naming one. `indent` as for Json::dump.
inline std::string workspace_text(int invoices, int issuers, int clients, int indent) {
  using Json = nlohmann::json;
  Json issuer_list = Json::array();
  for (int i = 0; i < issuers; ++i) {
    issuer_list.push_back({{"id", numbered("issuer-", i)}, {"name", numbered("Issuer ", i)}});
  }
  Json client_list = Json::array();
  for (int i = 0; i < clients; ++i) {
    client_list.push_back({{"id", numbered("c", i)}, {"name", numbered("Client ", i)}});
  }
  Json invoice_list = Json::array();
  for (int i = 0; i < invoices; ++i) {
    Json lines = Json::array();
    for (int l = 0; l < 5; ++l) {
      lines.push_back({{"text", numbered("Consulting work, item ", l)}, {"qty", l + 1},
                       {"price", 120.5}});
    }
    Json invoice = {{"id", numbered("inv-", i)},
                    {"issuerId", numbered("issuer-", i % issuers)},
                    {"number", numbered("2024-", i)},
                    {"lines", lines}};
    if (clients > 0) invoice["client"] = numbered("c", i % clients);
    invoice_list.push_back(std::move(invoice));
  }
  return Json{{"version", 2}, {"issuers", issuer_list}, {"clients", client_list}, {"invoices", invoice_list}}
      .dump(indent);
}

}  // namespace lw::bench
