#include "transfer/zip_reader.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace lw {
namespace {

constexpr std::size_t kChunkSize = std::size_t{1} << 20;

std::string reason_of(zip_error_t* error) { return zip_error_strerror(error); }

std::string reason_of_code(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::uint64_t read_le(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// libzip shows a NUL inside a stored name as a space, so the raw central directory is
// walked once to see the names as they are. Empty when the walk fails; the caller then
// knows nothing more than libzip tells it.
std::vector<bool> names_with_nul(std::string_view bytes) {
  constexpr std::size_t kEndSize = 22;
  if (bytes.size() < kEndSize) return {};
  const std::size_t lowest = bytes.size() > kEndSize + 65535 ? bytes.size() - kEndSize - 65535 : 0;
  std::size_t end = std::string_view::npos;
  for (std::size_t at = bytes.size() - kEndSize + 1; at-- > lowest;) {
    if (read_le(bytes, at, 4) == 0x06054b50) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) return {};
  std::uint64_t count = read_le(bytes, end + 10, 2);
  std::uint64_t offset = read_le(bytes, end + 16, 4);
  if ((count == 0xFFFF || offset == 0xFFFFFFFF) && end >= 20 &&
      read_le(bytes, end - 20, 4) == 0x07064b50) {
    const std::uint64_t end64 = read_le(bytes, end - 20 + 8, 8);
    if (end64 > bytes.size() || bytes.size() - end64 < 56 ||
        read_le(bytes, static_cast<std::size_t>(end64), 4) != 0x06064b50) {
      return {};
    }
    count = read_le(bytes, static_cast<std::size_t>(end64) + 32, 8);
    offset = read_le(bytes, static_cast<std::size_t>(end64) + 48, 8);
  }
  std::vector<bool> found;
  std::uint64_t at = offset;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at > bytes.size() || bytes.size() - at < 46) return {};
    const auto here = static_cast<std::size_t>(at);
    if (read_le(bytes, here, 4) != 0x02014b50) return {};
    const std::size_t name_length = read_le(bytes, here + 28, 2);
    const std::size_t extra_length = read_le(bytes, here + 30, 2);
    const std::size_t comment_length = read_le(bytes, here + 32, 2);
    if (bytes.size() - here - 46 < name_length) return {};
    found.push_back(std::memchr(bytes.data() + here + 46, 0, name_length) != nullptr);
    at += 46 + name_length + extra_length + comment_length;
  }
  return found;
}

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
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string reason = reason_of(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(reason));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    std::string reason = reason_of(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(reason));
  }
  zip_error_fini(&error);
  ZipReader reader(archive);
  reader.names_ = std::make_shared<Names>();
  reader.names_->with_nul = names_with_nul(bytes);
  if (reader.names_->with_nul.size() != reader.entry_count()) reader.names_->with_nul.clear();
  return reader;
}

ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)), names_(std::move(other.names_)) {}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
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
  info.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
  if ((stat.valid & ZIP_STAT_CRC) != 0) info.crc = stat.crc;
  info.is_folder = !info.name.empty() && (info.name.back() == '/' || info.name.back() == '\\');
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_, index, 0, &system, &attributes) == 0 &&
      system == ZIP_OPSYS_UNIX) {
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
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, kChunkSize)));
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0) {
      return std::unexpected(
          ZipReadError{ZipReadError::Kind::Damaged, reason_of(zip_file_get_error(file.get()))});
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > cap) return std::unexpected(ZipReadError{ZipReadError::Kind::TooLarge, {}});
    if (total > info->size) {
      return std::unexpected(
          ZipReadError{ZipReadError::Kind::Damaged, reason_of_code(ZIP_ER_INCONS)});
    }
    auto taken = sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    if (!taken) return std::unexpected(ZipReadError{ZipReadError::Kind::Sink, taken.error()});
  }
  if (total != info->size) {
    return std::unexpected(ZipReadError{ZipReadError::Kind::Damaged, reason_of_code(ZIP_ER_INCONS)});
  }
  return {};
}

std::expected<std::string, ZipReadError> ZipReader::read_all(std::uint64_t index,
                                                             std::uint64_t cap) const {
  std::string bytes;
  auto done = read(index, cap, [&bytes](std::string_view chunk) -> std::expected<void, std::string> {
    bytes.append(chunk);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return bytes;
}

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
