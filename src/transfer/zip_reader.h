// Reading zip archives that come from outside: entry names, declared sizes and kinds from
// the central directory, and each entry's bytes streamed in chunks under a cap on the real
// (inflated) size, so a package is never held whole in memory. Over libzip.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct zip;

namespace lw {

// One entry as the central directory describes it.
struct ZipEntryInfo {
  std::string name;             // as stored (UTF-8 when flagged or guessed from CP437)
  std::uint64_t size = 0;       // declared inflated size
  bool is_folder = false;       // the name ends in "/" or "\"
  bool is_symlink = false;      // a Unix symbolic link by its external attributes
  bool name_has_nul = false;    // the stored name holds a NUL byte (cut short in `name`)
  std::optional<std::uint32_t> crc;  // the declared CRC-32 of the inflated bytes
};

// Why reading an entry's bytes stopped.
struct ZipReadError {
  enum class Kind {
    Damaged,   // the archive's data is broken; `reason` is the reader's text
    TooLarge,  // more real bytes than the cap allowed
    Sink,      // the consumer refused a chunk; `reason` is its text
  };
  Kind kind;
  std::string reason;
};

// Receives one chunk of an entry's bytes; an error stops the read.
using ZipChunkSink = std::function<std::expected<void, std::string>(std::string_view chunk)>;

class ZipReader {
 public:
  // Opens the archive held in `bytes`, which must outlive the reader. Failure: libzip's
  // reason ("Not a zip archive", ...).
  static std::expected<ZipReader, std::string> open_bytes(std::string_view bytes);

  // Opens the archive in the file open at `fd` (read from its start, through a descriptor
  // of the reader's own, so the caller may close `fd`), never reading it whole into memory.
  // Failure: the system's or libzip's reason.
  static std::expected<ZipReader, std::string> open_file(int fd);

  ZipReader(ZipReader&& other) noexcept;
  ZipReader& operator=(ZipReader&& other) noexcept;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader();

  // The number of entries in the central directory.
  std::uint64_t entry_count() const;

  // The entry at `index` (0 ≤ index < entry_count()); failure: libzip's reason.
  std::expected<ZipEntryInfo, std::string> entry(std::uint64_t index) const;

  // Streams the inflated bytes of entry `index` to `sink` in chunks of at most 1 MiB.
  // More than `cap` real bytes stop it as TooLarge before the excess is handed on; a
  // real size other than the declared one, a CRC mismatch or any inflate error is Damaged.
  std::expected<void, ZipReadError> read(std::uint64_t index, std::uint64_t cap,
                                         const ZipChunkSink& sink) const;

  // The whole entry as bytes, at most `cap` of them (same failures as read()).
  std::expected<std::string, ZipReadError> read_all(std::uint64_t index, std::uint64_t cap) const;

 private:
  struct Names;
  explicit ZipReader(struct zip* archive) : archive_(archive) {}
  // The reader of `archive` of `size` bytes, with what `read` shows of its stored names.
  static ZipReader with_names(struct zip* archive, std::uint64_t size,
                              const std::function<bool(std::uint64_t, std::size_t, std::string&)>& read);
  struct zip* archive_ = nullptr;
  std::shared_ptr<Names> names_;  // what the raw central directory says of each name
};

// The safe relative form of an entry name: its "/"-separated components with empty and "."
// ones dropped, joined by "/". Nothing (unsafe) for a name that is absolute, holds ".." as a
// component, a backslash or a NUL, or has no component left. Stricter than safe_entry_path
// (import_zip.h), which a workspace import uses and which resolves "\" and ".." instead of
// refusing them; each keeps what it has always accepted.
std::optional<std::string> safe_relative_name(std::string_view name);

}  // namespace lw
