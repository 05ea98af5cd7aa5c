/*
 * Checks the memory figures read from meminfo text and the answers PosixPlatform gives about the
 * running process and machine. The parser is fed fixed texts, so its numbers are exact. The live
 * values differ between machines and are held only to bounds and to relations between them.
 */
#include "main/posix_platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace lw {
namespace {

TEST(ParseMeminfo, ReadsTotalAndAvailableInMiB) {
  // The figures are in kB and are divided by 1024: 16384000 gives 16000 and 8192000 gives 8000.
  const auto info = parse_meminfo(
      "MemTotal:       16384000 kB\nMemFree:         1000000 kB\n"
      "MemAvailable:    8192000 kB\nBuffers:           10240 kB\n");
  EXPECT_EQ(info.total_mib, 16000u);
  EXPECT_EQ(info.available_mib, 8000u);

  // Without a MemAvailable line, free, buffers and cached are added up: 1024 + 512 + 512 = 2048
  // kB, which is 2 MiB.
  const auto old_kernel = parse_meminfo(
      "MemTotal: 2048 kB\nMemFree: 1024 kB\nBuffers: 512 kB\nCached: 512 kB\n");
  EXPECT_EQ(old_kernel.total_mib, 2u);
  EXPECT_EQ(old_kernel.available_mib, 2u);

  const auto empty = parse_meminfo("");
  EXPECT_EQ(empty.total_mib, 0u);
  EXPECT_EQ(empty.available_mib, 0u);
}

TEST(PosixPlatform, AnswersFromThisProcessAndMachine) {
  PosixPlatform platform;
  const auto exe = platform.executable_path();
  EXPECT_TRUE(exe.is_absolute());
  EXPECT_TRUE(std::filesystem::is_regular_file(exe));

  ::setenv("LW_PLATFORM_TEST", "value", 1);
  EXPECT_EQ(platform.env("LW_PLATFORM_TEST"), "value");
  ::unsetenv("LW_PLATFORM_TEST");
  EXPECT_EQ(platform.env("LW_PLATFORM_TEST"), std::nullopt);

  EXPECT_GT(platform.unix_time(), 1'600'000'000);
  EXPECT_GT(platform.processor_count(), 0u);
  const auto memory = platform.memory();
  EXPECT_GT(memory.total_mib, 0u);
  EXPECT_LE(memory.available_mib, memory.total_mib);

  std::uint8_t a[32] = {};
  std::uint8_t b[32] = {};
  ASSERT_TRUE(platform.random_bytes(a).has_value());
  ASSERT_TRUE(platform.random_bytes(b).has_value());
  // Two 32-byte draws matching by chance is practically impossible, so equal buffers would mean
  // they were not filled.
  EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));

  EXPECT_FALSE(platform.open_path("/tmp", false).has_value());
  EXPECT_FALSE(platform.open_uri("mailto:a@b.c").has_value());
}

}  // namespace
}  // namespace lw
