// Reading an imported zip entry by entry, with every check made on the bytes themselves:
// safe names, one entry per path, sizes within the caps, and sizes and CRC-32 that match.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

// The largest entry that is imported, and the most all entries may hold together.
inline constexpr std::uint64_t kMaxImportEntryBytes = 536870912;
inline constexpr std::uint64_t kMaxImportTotalBytes = 2147483648;

// The safe relative form of an entry name: "\" counts as "/", empty and "." components are
// dropped and ".." takes the one before it. Absent for an absolute name, one that climbs
// above its folder, or one that names no file.
std::optional<std::vector<std::string>> safe_entry_path(std::string_view name);

// Receives one entry's bytes in pieces; a failure ends the reading with its sentence.
struct EntrySink {
  virtual ~EntrySink() = default;
  // A new entry at `path` (its safe components, joined by "/") with its declared size.
  virtual std::expected<void, std::string> begin(const std::string& path,
                                                 std::uint64_t declared) = 0;
  virtual std::expected<void, std::string> write(std::string_view piece) = 0;
  // The entry was read whole and checked.
  virtual std::expected<void, std::string> end() = 0;
};

// Reads every file entry of the zip `bytes` in the zip's order into `sink`; folder entries
// are passed over. Fails with "This file is not a zip.", "The zip is damaged: <reason>",
// "The zip has a file outside its folder, so it is not imported.", "The zip has the same
// file twice, so it is not imported." (paths compared after resolving and without regard
// to ASCII case), "The zip is too large to import." or the sink's sentence.
std::expected<void, std::string> read_zip_entries(std::string_view bytes, EntrySink& sink);

// The same for a zip in the file open at `fd`, read from disk as it goes.
std::expected<void, std::string> read_zip_file_entries(int fd, EntrySink& sink);

}  // namespace lw
