// The parent's share of an AI mask job at N = 1024: starting the child, writing the 4 MiB
// request, reading the 1 MiB reply and polling, beyond what the child itself takes. The
// child here is a stand-in that reads the request and writes a reply of the right size, so
// the model's own time does not drown the figure.
//
//   ai_mask_bench [runs, default 20]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ai/ai_mask_job.h"
#include "main/platform.h"

namespace fs = std::filesystem;

namespace {

struct BenchPlatform : lw::Platform {
  fs::path exe;
  fs::path executable_path() override { return exe; }
  std::optional<std::string> env(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::int64_t unix_time() override { return 0; }
  std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = static_cast<std::uint8_t>(::random());
    return {};
  }
  std::expected<void, std::string> open_path(const fs::path&, bool) override { return {}; }
  std::expected<void, std::string> open_uri(const std::string&) override { return {}; }
  lw::MemoryInfo memory() override { return {65536, 65536}; }
  unsigned processor_count() override { return 8; }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::stoi(argv[1]) : 20;
  constexpr int kSide = 1024;
  char pattern[] = "/tmp/lw-ai-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path work = pattern;

  BenchPlatform platform;
  platform.exe = work / "child.sh";
  std::ofstream(platform.exe) << "#!/bin/sh\ncat > /dev/null\nhead -c " << 8 + kSide * kSide
                              << " /dev/zero\n";
  fs::permissions(platform.exe, fs::perms::owner_all);
  fs::create_directories(work / "extras");
  std::ofstream(work / "extras" / "extras.json")
      << R"({"format":"ledgerwick-extras","background":{"model":"m.onnx","native":{"linux-x64":"r.so"},"size":)"
      << kSide << R"(,"memoryMb":1}})";

  const std::string picture(std::size_t{kSide} * kSide * 4, '\x80');
  const lw::CommandCall call{"ai_mask", lw::CommandCall::Body::Raw, picture, {}};

  // The same child on its own: its request from a file, its reply thrown away.
  std::ofstream(work / "request.bin", std::ios::binary) << std::string(4 + 100, ' ') << picture;
  std::string alone = "'";
  alone.append(platform.exe.string()).append("' < '").append((work / "request.bin").string());
  alone.append("' > /dev/null");

  std::vector<double> job_ms, child_ms;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    const auto answer = lw::ai_mask(platform, call);
    job_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!answer || answer->bytes.size() != 8u + kSide * kSide) {
      std::printf("the job failed: %s\n", answer ? "wrong size" : answer.error().c_str());
      return 1;
    }
    start = std::chrono::steady_clock::now();
    if (std::system(alone.c_str()) != 0) return 1;
    child_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("ai_mask at N = %d, %d runs (4 MiB in, 1 MiB out, 40 ms polls)\n", kSide, runs);
  std::printf("whole job:            median %.1f ms, worst %.1f ms\n", median(job_ms),
              *std::max_element(job_ms.begin(), job_ms.end()));
  std::printf("the child on its own: median %.1f ms\n", median(child_ms));
  std::printf("parent's overhead:    median %.1f ms (target <= 100)\n", median(job_ms) - median(child_ms));
  fs::remove_all(work);
  return 0;
}
