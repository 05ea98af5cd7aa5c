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

// A workspace shaped like the page's own: `invoices` invoices over `issuers` issuers and
// `clients` clients, each invoice with the issuer's and the client's details frozen into it
// and three lines, as the invoice editor stores them. Two-space JSON, as the page sends it.
inline nlohmann::json page_workspace(int invoices, int issuers, int clients) {
  using Json = nlohmann::json;
  auto party = [](const std::string& name, int n) {
    return Json{{"name", name}, {"street", numbered("Harbour Street ", n)}, {"city", "Rotterdam"},
                {"postalCode", "3011 AB"}, {"region", ""}, {"country", "Netherlands"},
                {"taxId", numbered("NL8650", n) + "B01"}, {"regNo", numbered("KVK ", 10000 + n)},
                {"duns", ""}, {"ids", Json::array()}};
  };
  Json issuer_list = Json::array();
  for (int i = 0; i < issuers; ++i) {
    Json issuer = party(numbered("Issuer Studio ", i), i);
    issuer["id"] = numbered("issuer-", i);
    issuer["email"] = "billing@studio.test";
    issuer["currency"] = "EUR";
    issuer["bank"] = {{"name", "Bank"}, {"address", ""}, {"iban", "NL91ABNA0417164300"}, {"swift", "ABNANL2A"}};
    issuer_list.push_back(std::move(issuer));
  }
  Json client_list = Json::array();
  for (int i = 0; i < clients; ++i) {
    Json client = party(numbered("Client Caf\xC3\xA9 ", i), i);
    client["id"] = numbered("c", i);
    client["email"] = "ap@client.test";
    client_list.push_back(std::move(client));
  }
  Json invoice_list = Json::array();
  for (int i = 0; i < invoices; ++i) {
    const int issuer = i % issuers;
    const int client = clients > 0 ? i % clients : 0;
    Json items = Json::array();
    for (int l = 0; l < 3; ++l) {
      items.push_back({{"desc", numbered("Consulting work, item ", l)}, {"qty", l + 1},
                       {"unit", "h"}, {"rate", 120.5}, {"amount", 120.5 * (l + 1)}});
    }
    Json snapshot = issuer_list[issuer];
    snapshot.erase("id");
    invoice_list.push_back({{"issuerId", numbered("issuer-", issuer)}, {"issuer", snapshot},
                            {"sentOn", ""}, {"number", numbered("2024-", i)},
                            {"clientId", numbered("c", client)},
                            {"client", party(numbered("Client Caf\xC3\xA9 ", client), client)},
                            {"date", "2024-05-06"}, {"due", "2024-06-05"}, {"currency", "EUR"},
                            {"items", items}, {"taxRate", 21}, {"notes", ""},
                            {"status", i % 3 == 0 ? "draft" : "issued"}, {"paidOn", ""},
                            {"createdAt", "2024-05-06T10:00:00.000Z"},
                            {"updatedAt", "2024-05-06T10:00:00.000Z"}, {"subtotal", 723},
                            {"tax", 151.83}, {"total", 874.83}, {"id", numbered("inv-", i)}});
  }
  return Json{{"version", 2}, {"issuers", issuer_list}, {"clients", client_list},
              {"invoices", invoice_list}, {"documents", Json::array()},
              {"persons", Json::array()}, {"languages", Json::array()}};
}

}  // namespace lw::bench
