/*
 * Describes zip entries to libzip as callback sources and leaves the writing to finish().
 * add_bytes and add_file each build an EntrySource on the heap and pass it to add_source, which
 * hands it to the archive; zip_close then drives EntrySource::callback to open, read, close and
 * free them. The sources report the first unreadable file through a string in State, so finish()
 * can name that file. After finish() the archive is gone, so no further add or second finish() may
 * follow.
 */
#include "transfer/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>

#include "main/file_errors.h"
#include "main/beneath.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// A Unix mode in octal: the regular-file type bits and permissions 0644. Shifted by 16 it becomes
// the external attributes 0x81A40000.
constexpr std::uint32_t kRegularFile0644 = 0100644;
// zlib's default level; libzip's own default for Deflate is the slowest level, 9.
constexpr zip_uint32_t kDeflateLevel = 6;

bool is_ascii(std::string_view text) {
  // Unsigned, because a signed char would never compare as 0x80 or more.
  for (const unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string archive_reason(zip* archive) { return zip_error_strerror(zip_get_error(archive)); }

}  // namespace

// What the entry sources report back to the writer: the first file that could not be read.
struct ZipWriter::State {
  // Every entry source points at this string, so State sits behind a unique_ptr and keeps its
  // address when the writer moves.
  std::string read_failure;
};

namespace {

// One entry's bytes for libzip: either held in memory or read from a file when libzip asks.
struct EntrySource {
  std::string bytes;        // a memory entry
  bool from_file = false;   // read from `relative` below `root_fd` instead
  // Borrowed: it is used when finish() reads the entry, so the caller keeps it open until then.
  int root_fd = -1;
  fs::path relative;
  fs::path shown;
  std::uint64_t size = 0;
  std::time_t modified = 0;
  std::string* read_failure = nullptr;

  OwnedFd fd;
  std::size_t offset = 0;
  zip_error_t error{};

  zip_int64_t fail_read(int error_number) {
    // The string is shared by the whole zip, so a later failure leaves the first one in place.
    if (read_failure->empty()) *read_failure = could_not_read(shown, error_number);
    zip_error_set(&error, ZIP_ER_READ, error_number);
    return -1;
  }

  zip_int64_t open() {
    // Starts a memory entry over, so a second open reads the same bytes.
    offset = 0;
    if (!from_file) return 0;
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open; the checks below then refuse
    // it. They look at the open descriptor, so what was checked is what is read.
    auto opened = open_beneath(root_fd, relative, O_RDONLY | O_NONBLOCK, Links::StayBeneath);
    if (!opened) return fail_read(opened.error());
    struct stat info {};
    if (::fstat(opened->get(), &info) != 0) return fail_read(errno);
    if (S_ISDIR(info.st_mode)) return fail_read(EISDIR);
    if (!S_ISREG(info.st_mode)) return fail_read(EINVAL);
    fd = std::move(*opened);
    return 0;
  }

  zip_int64_t read(void* data, zip_uint64_t length) {
    if (!from_file) {
      // `offset` never passes the end, so the difference cannot wrap. Ten bytes asked for in
      // eights give 8, 2 and then 0, which ends the entry.
      const std::size_t n = std::min<std::size_t>(length, bytes.size() - offset);
      std::memcpy(data, bytes.data() + offset, n);
      offset += n;
      return static_cast<zip_int64_t>(n);
    }
    for (;;) {
      const ssize_t n = ::read(fd.get(), data, length);
      if (n >= 0) return n;
      if (errno != EINTR) return fail_read(errno);
    }
  }

  static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* self = static_cast<EntrySource*>(user);
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
      case ZIP_SOURCE_OPEN:
        return self->open();
      case ZIP_SOURCE_READ:
        return self->read(data, length);
      case ZIP_SOURCE_CLOSE:
        self->fd = OwnedFd();
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        // A file's size is the one given to add_file, not the one found on opening.
        stat->size = self->from_file ? self->size : self->bytes.size();
        stat->mtime = self->modified;
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error, data, length);
      case ZIP_SOURCE_FREE:
        zip_error_fini(&self->error);
        // Ends the entry's life: once add_source has made a source, this is the one place that
        // deletes it.
        delete self;
        return 0;
      default:
        zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

}  // namespace

bool is_stored_entry(std::string_view name) {
  const std::string lower = lower_ascii(name);
  for (const std::string_view suffix : {".bin", ".zip", ".pdf", ".sealed", ".png", ".jpg"}) {
    if (lower.ends_with(suffix)) return true;
  }
  return false;
}

std::expected<ZipWriter, std::string> ZipWriter::start(const fs::path& path) {
  int error_code = 0;
  zip* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error_code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(reason));
  }
  return ZipWriter(archive);
}

ZipWriter::ZipWriter(zip* archive) : archive_(archive), state_(std::make_unique<State>()) {}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : archive_(other.archive_), state_(std::move(other.state_)), count_(other.count_) {
  // Left set, both destructors would discard the same archive.
  other.archive_ = nullptr;
}

ZipWriter::~ZipWriter() {
  // An unfinished zip writes nothing.
  if (archive_ != nullptr) zip_discard(archive_);
}

namespace {

// Owns `entry` from the call on, whether it succeeds or not, so callers must not touch it
// afterwards. Before a source exists it is deleted directly; from then on zip_source_free does it
// through the callback, and a successful zip_file_add passes the source to the archive.
std::expected<void, std::string> add_source(zip* archive, std::string_view name,
                                            EntrySource* entry) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&EntrySource::callback, entry, &error);
  if (source == nullptr) {
    delete entry;
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(std::move(reason));
  }
  zip_error_fini(&error);
  const std::string owned_name(name);
  const zip_flags_t encoding = is_ascii(name) ? ZIP_FL_ENC_GUESS : ZIP_FL_ENC_UTF_8;
  const zip_int64_t index = zip_file_add(archive, owned_name.c_str(), source, encoding);
  if (index < 0) {
    zip_source_free(source);
    return std::unexpected(archive_reason(archive));
  }
  const auto at = static_cast<zip_uint64_t>(index);
  const zip_int32_t method = is_stored_entry(name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  const zip_uint32_t level = method == ZIP_CM_DEFLATE ? kDeflateLevel : 0;
  if (zip_set_file_compression(archive, at, method, level) != 0 ||
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, kRegularFile0644 << 16) !=
          0) {
    return std::unexpected(archive_reason(archive));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> ZipWriter::add_bytes(std::string_view name, std::string bytes) {
  auto* entry = new EntrySource;
  entry->bytes = std::move(bytes);
  entry->modified = std::time(nullptr);
  entry->read_failure = &state_->read_failure;
  zip_error_init(&entry->error);
  auto added = add_source(archive_, name, entry);
  if (added) ++count_;
  return added;
}

// Opens nothing yet, so success does not mean the file is readable; that shows in finish().
std::expected<void, std::string> ZipWriter::add_file(std::string_view name, int root_fd,
                                                     const fs::path& relative,
                                                     const fs::path& shown, std::uint64_t size,
                                                     std::time_t modified) {
  auto* entry = new EntrySource;
  entry->from_file = true;
  entry->root_fd = root_fd;
  entry->relative = relative;
  entry->shown = shown;
  entry->size = size;
  entry->modified = modified;
  entry->read_failure = &state_->read_failure;
  zip_error_init(&entry->error);
  auto added = add_source(archive_, name, entry);
  if (added) ++count_;
  return added;
}

std::expected<void, std::string> ZipWriter::finish() {
  if (zip_close(archive_) == 0) {
    archive_ = nullptr;
    return {};
  }
  // zip_close keeps the archive when it fails, so it is discarded here, after its error text has
  // been copied. A recorded read failure wins over libzip's text because it names the file.
  std::string reason = archive_reason(archive_);
  zip_discard(archive_);
  archive_ = nullptr;
  if (!state_->read_failure.empty()) return std::unexpected(state_->read_failure);
  return std::unexpected("Could not write the zip: " + reason);
}

std::expected<void, std::string> add_zip_entry(ZipWriter& zip, std::string_view name,
                                               std::string bytes) {
  return zip.add_bytes(name, std::move(bytes));
}

}  // namespace lw
