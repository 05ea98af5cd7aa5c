// What the native side needs of the outside world, behind one interface so tests swap in fakes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace lw {

struct MemoryInfo {
  std::uint64_t total_mib = 0;      // physical memory
  std::uint64_t available_mib = 0;  // memory that can be had without swapping
};

struct Platform {
  virtual ~Platform() = default;

  // The running executable's absolute path; empty when it cannot be found.
  virtual std::filesystem::path executable_path() = 0;
  // An environment variable, absent when unset.
  virtual std::optional<std::string> env(const std::string& name) = 0;
  // Whole seconds since 1970-01-01 UTC; 0 before 1970.
  virtual std::int64_t unix_time() = 0;
  // Fills `out` from the system's entropy source, or gives the reason it failed.
  virtual std::expected<void, std::string> random_bytes(std::span<std::uint8_t> out) = 0;
  // Opens a folder or file with the desktop's handler, or reveals it selected in the
  // file manager; success means the hand-off started. Failure: the system's reason.
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path,
                                                     bool reveal) = 0;
  // Hands a URI (a "mailto:" link) to its default application and waits for the hand-off.
  virtual std::expected<void, std::string> open_uri(const std::string& uri) = 0;
  // Physical and available memory.
  virtual MemoryInfo memory() = 0;
  // Processors online; 0 when unknown.
  virtual unsigned processor_count() = 0;
};

}  // namespace lw
