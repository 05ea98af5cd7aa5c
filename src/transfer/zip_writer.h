// Writing an export zip with libzip. Entries are only described while the export is put
// together; their bytes are read one entry at a time when the zip is finished, so memory
// holds at most one entry's read buffer besides the entries given as bytes.
#pragma once

#include <ctime>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct zip;

namespace lw {

class ZipWriter {
 public:
  // Starts an empty zip that will be written to `path` when finished. Fails with libzip's
  // reason.
  static std::expected<ZipWriter, std::string> start(const std::filesystem::path& path);

  ZipWriter(ZipWriter&& other) noexcept;
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter();

  // Adds an entry holding `bytes`. Fails with libzip's reason.
  std::expected<void, std::string> add_bytes(std::string_view name, std::string bytes);

  // Adds an entry holding the regular file `relative` below the folder `root_fd`, read when
  // the zip is finished (links followed only while they stay below the folder); `shown` is
  // its path in messages. Fails with libzip's reason.
  std::expected<void, std::string> add_file(std::string_view name, int root_fd,
                                            const std::filesystem::path& relative,
                                            const std::filesystem::path& shown,
                                            std::uint64_t size, std::time_t modified);

  // Writes the zip with its central directory. Fails with "Could not read <path>: <reason>"
  // when an entry's file could not be read then, else "Could not write the zip: " + libzip's
  // reason; the zip is not written then.
  std::expected<void, std::string> finish();

  // The entries added so far.
  std::size_t count() const { return count_; }

 private:
  struct State;
  explicit ZipWriter(zip* archive);

  zip* archive_;
  std::unique_ptr<State> state_;
  std::size_t count_ = 0;
};

// True when an entry of this name is stored rather than compressed: the name ends, in any
// ASCII case, in ".bin", ".zip", ".pdf", ".sealed", ".png" or ".jpg" (already compressed).
bool is_stored_entry(std::string_view name);

// Adds one entry of `bytes` under `name` (stored or compressed by its name, permissions
// 0644, the UTF-8 flag for a name that is not pure ASCII) and counts it. Fails with the
// zip writer's reason.
std::expected<void, std::string> add_zip_entry(ZipWriter& zip, std::string_view name,
                                               std::string bytes);

}  // namespace lw
