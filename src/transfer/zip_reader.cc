/*
 * Opens a zip through libzip, from a byte view or a descriptor, and reads its entries by index.
 * Both ways of opening end in with_names, which walks the raw central directory once and keeps a
 * NUL flag per entry beside the libzip handle. entry() joins libzip's record with that flag, and
 * read() starts from entry() so that it can hold the inflated bytes against the declared size. The
 * reader owns the handle and discards it when destroyed or assigned over. safe_relative_name
 * stands apart and works on the text of a name alone.
 */
#include "transfer/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace lw {
namespace {

constexpr std::size_t kChunkSize = std::size_t{1} << 20;

// Copies the text, which belongs to the error object, so the result stays good after
// zip_error_fini or zip_discard.
std::string reason_of(zip_error_t* error) { return zip_error_strerror(error); }

std::string reason_of_code(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Little-endian bytes to a number, built from the highest byte down: 50 4b 05 06 at width 4 gives
// 0x06054b50. The caller checks that `at + width` lies inside `bytes`, since the indexing does
// not.
std::uint64_t read_le(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Reads `length` bytes of the archive from `at` into `out`; false when they are not there.
using RangeRead = std::function<bool(std::uint64_t at, std::size_t length, std::string& out)>;

// The central directory is read whole to look at its names; one larger than this is left to
// libzip alone.
constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{64} << 20;

// libzip shows a NUL inside a stored name as a space, so the raw central directory is
// walked once to see the names as they are. Empty when the walk fails; the caller then
// knows nothing more than libzip tells it. Reads only the archive's end and its directory,
// so an archive on disk is never read whole.
std::vector<bool> names_with_nul(std::uint64_t size, const RangeRead& read_range) {
  constexpr std::size_t kEndSize = 22;
  if (size < kEndSize) return {};
  // The end record is 22 bytes and may be followed by a comment of up to 65535, so it starts
  // within the last 65557 bytes: for a size of 100000 the tail begins at 34443.
  const std::uint64_t lowest = size > kEndSize + 65535 ? size - kEndSize - 65535 : 0;
  std::string tail;
  if (!read_range(lowest, static_cast<std::size_t>(size - lowest), tail)) return {};
  std::size_t end = std::string_view::npos;
  // Searches backwards, so the match nearest the end wins. The first position tried leaves room
  // for a whole 22-byte record, which keeps the fixed-offset reads below inside the tail.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (read_le(tail, at, 4) == 0x06054b50) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) return {};
  std::uint64_t count = read_le(tail, end + 10, 2);
  std::uint64_t length = read_le(tail, end + 12, 4);
  std::uint64_t offset = read_le(tail, end + 16, 4);
  const std::uint64_t end_at = lowest + end;
  std::string locator;
  // A field filled with ones says the real value is in the zip64 record, found through the 20-byte
  // locator just before the end record. Without a locator the values stand as they are, so a count
  // of exactly 65535 still works.
  if ((count == 0xFFFF || length == 0xFFFFFFFF || offset == 0xFFFFFFFF) && end_at >= 20 &&
      read_range(end_at - 20, 20, locator) && read_le(locator, 0, 4) == 0x07064b50) {
    const std::uint64_t end64 = read_le(locator, 8, 8);
    std::string record;
    if (end64 > size || size - end64 < 56 || !read_range(end64, 56, record) ||
        read_le(record, 0, 4) != 0x06064b50) {
      return {};
    }
    count = read_le(record, 32, 8);
    length = read_le(record, 40, 8);
    offset = read_le(record, 48, 8);
  }
  // `offset` is compared first so that `size - offset` cannot wrap, and the length is capped
  // before a buffer of that size is allocated for the read.
  if (offset > size || length > size - offset || length > kMaxDirectoryBytes) return {};
  std::string directory;
  if (!read_range(offset, static_cast<std::size_t>(length), directory)) return {};
  std::vector<bool> found;
  std::size_t at = 0;
  // `count` comes from the archive and may be huge, but each round needs 46 bytes of the
  // directory, so even at the 64 MiB cap the walk ends after about 1.46 million rounds.
  for (std::uint64_t i = 0; i < count; ++i) {
    // `at` may have stepped beyond the end, as the extra and comment lengths are added below
    // unchecked; testing that first keeps the subtraction from wrapping.
    if (at > directory.size() || directory.size() - at < 46) return {};
    if (read_le(directory, at, 4) != 0x02014b50) return {};
    const std::size_t name_length = read_le(directory, at + 28, 2);
    const std::size_t extra_length = read_le(directory, at + 30, 2);
    const std::size_t comment_length = read_le(directory, at + 32, 2);
    if (directory.size() - at - 46 < name_length) return {};
    found.push_back(std::memchr(directory.data() + at + 46, 0, name_length) != nullptr);
    at += 46 + name_length + extra_length + comment_length;
  }
  return found;
}

// Lets a unique_ptr close an open entry, so each early return in read() releases it.
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

struct ZipReader::Names {
  std::vector<bool> with_nul;
};

std::expected<ZipReader, std::string> ZipReader::open_bytes(std::string_view bytes) {
  // libzip takes no bytes at all for an empty archive; a zip always has its end record.
  if (bytes.empty()) return std::unexpected(reason_of_code(ZIP_ER_NOZIP));
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller; libzip reads from it in place.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string reason = reason_of(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(reason));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // A failed open leaves the source with the caller; a successful one takes it over.
    zip_source_free(source);
    std::string reason = reason_of(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(reason));
  }
  zip_error_fini(&error);
  return with_names(archive, bytes.size(),
                    [bytes](std::uint64_t at, std::size_t length, std::string& out) {
                      if (at > bytes.size() || length > bytes.size() - at) return false;
                      out.assign(bytes.substr(static_cast<std::size_t>(at), length));
                      return true;
                    });
}

std::expected<ZipReader, std::string> ZipReader::open_file(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (info.st_size == 0) return std::unexpected(reason_of_code(ZIP_ER_NOZIP));
  // libzip owns what it opens; the caller keeps its own descriptor.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return std::unexpected(std::string(std::strerror(errno)));
  FILE* file = ::fdopen(own, "rb");
  if (file == nullptr) {
    ::close(own);
    return std::unexpected(std::string(std::strerror(errno)));
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  if (source == nullptr) {
    std::fclose(file);
    std::string reason = reason_of(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(reason));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);  // closes the file
    std::string reason = reason_of(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(reason));
  }
  zip_error_fini(&error);
  return with_names(archive, static_cast<std::uint64_t>(info.st_size),
                    [fd](std::uint64_t at, std::size_t length, std::string& out) {
                      out.resize(length);
                      std::size_t done = 0;
                      while (done < length) {
                        // pread leaves the file position alone, which the duplicated descriptor
                        // shares with `fd`. This runs only inside with_names, before open_file
                        // returns, so it may use the caller's descriptor.
                        const ssize_t got = ::pread(fd, out.data() + done, length - done,
                                                    static_cast<off_t>(at + done));
                        if (got < 0 && errno == EINTR) continue;
                        if (got <= 0) return false;
                        done += static_cast<std::size_t>(got);
                      }
                      return true;
                    });
}

ZipReader ZipReader::with_names(struct zip* archive, std::uint64_t size,
                                const std::function<bool(std::uint64_t, std::size_t, std::string&)>& read) {
  // The reader takes the archive over first, so it is discarded if a later step throws.
  ZipReader reader(archive);
  reader.names_ = std::make_shared<Names>();
  reader.names_->with_nul = names_with_nul(size, read);
  // entry() looks a flag up by index, so a list of 3 for 4 entries could mark the wrong one and is
  // thrown away whole.
  if (reader.names_->with_nul.size() != reader.entry_count()) reader.names_->with_nul.clear();
  return reader;
}

ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)), names_(std::move(other.names_)) {}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  // Assigning to itself would otherwise discard the archive and then keep the dead handle.
  if (this != &other) {
    if (archive_ != nullptr) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    names_ = std::move(other.names_);
  }
  return *this;
}

ZipReader::~ZipReader() {
  if (archive_ != nullptr) zip_discard(archive_);
}

std::uint64_t ZipReader::entry_count() const {
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

std::expected<ZipEntryInfo, std::string> ZipReader::entry(std::uint64_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
    return std::unexpected(reason_of(zip_get_error(archive_)));
  }
  ZipEntryInfo info;
  info.name = stat.name;
  // An undeclared size counts as 0, and read() then refuses the first byte that arrives.
  info.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
  if ((stat.valid & ZIP_STAT_CRC) != 0) info.crc = stat.crc;
  info.is_folder = !info.name.empty() && (info.name.back() == '/' || info.name.back() == '\\');
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_, index, 0, &system, &attributes) == 0 &&
      system == ZIP_OPSYS_UNIX) {
    // The Unix mode is in the upper 16 bits: 0xA1FF0000 gives 0xA1FF, whose type bits 0xA000 mean
    // a link.
    info.is_symlink = ((attributes >> 16) & S_IFMT) == S_IFLNK;
  }
  if (names_ && index < names_->with_nul.size()) info.name_has_nul = names_->with_nul[index];
  return info;
}

std::expected<void, ZipReadError> ZipReader::read(std::uint64_t index, std::uint64_t cap,
                                                  const ZipChunkSink& sink) const {
  auto info = entry(index);
  if (!info) return std::unexpected(ZipReadError{ZipReadError::Kind::Damaged, info.error()});
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_, index, 0));
  if (!file) {
    return std::unexpected(
        ZipReadError{ZipReadError::Kind::Damaged, reason_of(zip_get_error(archive_))});
  }
  // Never trust the declared size: read one byte past whichever limit is lower, so both a
  // size lie and an entry beyond the cap show before the excess is handed on.
  const std::uint64_t limit = std::min(cap, info->size);
  // With a cap of 10 and a declared size of 100 the buffer is 11 bytes, so an eleventh byte shows
  // in `total`. Larger entries come in chunks of at most 1 MiB, checked the same way.
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, kChunkSize));
  // Every byte is written by zip_fread before it is read: no need to clear the buffer.
  const auto buffer = std::make_unique_for_overwrite<char[]>(size);
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer.get(), size);
    if (got < 0) {
      return std::unexpected(
          ZipReadError{ZipReadError::Kind::Damaged, reason_of(zip_file_get_error(file.get()))});
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // Checked before the sink sees the chunk, so a failing chunk is withheld whole, though earlier
    // ones have been handed on. The cap comes first: past both limits the answer is TooLarge.
    if (total > cap) return std::unexpected(ZipReadError{ZipReadError::Kind::TooLarge, {}});
    if (total > info->size) {
      return std::unexpected(
          ZipReadError{ZipReadError::Kind::Damaged, reason_of_code(ZIP_ER_INCONS)});
    }
    auto taken = sink(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
    if (!taken) return std::unexpected(ZipReadError{ZipReadError::Kind::Sink, taken.error()});
  }
  if (total != info->size) {
    return std::unexpected(ZipReadError{ZipReadError::Kind::Damaged, reason_of_code(ZIP_ER_INCONS)});
  }
  return {};
}

std::expected<std::string, ZipReadError> ZipReader::read_all(std::uint64_t index,
                                                             std::uint64_t cap) const {
  // Grows with the bytes that really arrive, not by the declared size; a failure drops what was
  // gathered.
  std::string bytes;
  auto done = read(index, cap, [&bytes](std::string_view chunk) -> std::expected<void, std::string> {
    bytes.append(chunk);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return bytes;
}

// Walks the parts between slashes: "a//./b/" gives "a/b" and "./" gives nothing. Only a part that
// is exactly ".." is refused, so "a..b" passes.
std::optional<std::string> safe_relative_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string safe;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      if (!safe.empty()) safe += '/';
      safe += part;
    }
    start = end + 1;
  }
  if (safe.empty()) return std::nullopt;
  return safe;
}

}  // namespace lw
