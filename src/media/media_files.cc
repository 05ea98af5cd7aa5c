#include "media/media_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "main/atomic_write.h"
#include "main/file_errors.h"
#include "main/new_file.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// A descriptor closed when dropped.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The parts of `path` below `data_folder`; none when it is not below it.
std::optional<std::vector<std::string>> parts_below(const fs::path& data_folder,
                                                    const fs::path& path) {
  const fs::path relative = path.lexically_relative(data_folder);
  std::vector<std::string> parts;
  for (const fs::path& part : relative) {
    const std::string text = part.string();
    if (text.empty() || text == "." || text == "..") return std::nullopt;
    parts.push_back(text);
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

// A link opened with O_NOFOLLOW and O_DIRECTORY reports ENOTDIR; it is told apart from
// a file standing where a folder goes.
bool is_link(int folder, const char* name) {
  struct stat info;
  return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The folder made of the first `count` parts, each opened without following a link and,
// when `create`, made when missing.
std::expected<Descriptor, int> open_folder(const fs::path& data_folder,
                                           const std::vector<std::string>& parts,
                                           std::size_t count, bool create) {
  // The data folder itself is wherever its owner put it, links included.
  Descriptor folder(::open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 && errno == ENOENT && create) {
    std::error_code error;
    fs::create_directories(data_folder, error);
    if (error) return std::unexpected(error.value());
    folder = Descriptor(::open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (folder.get() < 0) return std::unexpected(errno);
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = parts[i].c_str();
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder.get(), name, flags);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(folder.get(), name, 0777) != 0 && errno != EEXIST) {
        return std::unexpected(errno);
      }
      fd = ::openat(folder.get(), name, flags);
    }
    if (fd < 0) return std::unexpected(errno == ENOTDIR && is_link(folder.get(), name) ? ELOOP
                                                                                      : errno);
    folder = Descriptor(fd);
  }
  return folder;
}

// The folder that holds `path`, opened as open_folder does, and the file's own name.
struct Place {
  Descriptor folder;
  std::string name;
};

std::expected<Place, int> open_place(const fs::path& data_folder, const fs::path& path,
                                     bool create) {
  const auto parts = parts_below(data_folder, path);
  if (!parts) return std::unexpected(EINVAL);
  auto folder = open_folder(data_folder, *parts, parts->size() - 1, create);
  if (!folder) return std::unexpected(folder.error());
  return Place{std::move(*folder), parts->back()};
}

FileIdentity identity_of(const struct stat& info) {
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                      info.st_mtim.tv_nsec};
}

}  // namespace

std::expected<FileRead, int> read_media_file_beneath(const fs::path& data_folder, const fs::path& path,
                                               std::size_t limit) {
  auto place = open_place(data_folder, path, false);
  if (!place) return std::unexpected(place.error());
  // O_NONBLOCK: a FIFO planted under the name must not hang the open.
  Descriptor file(::openat(place->folder.get(), place->name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(errno);
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return std::unexpected(errno);
  if (S_ISDIR(info.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EINVAL);
  if (static_cast<std::uint64_t>(info.st_size) > limit) return std::unexpected(EFBIG);

  FileRead read{std::string(), identity_of(info)};
  read.bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    // One byte of room past the cap shows a file that grew while it was read.
    if (filled == read.bytes.size()) {
      if (filled > limit) return std::unexpected(EFBIG);
      read.bytes.resize(std::min(limit + 1, filled + (1 << 16)));
    }
    const ssize_t n = ::read(file.get(), read.bytes.data() + filled, read.bytes.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    filled += static_cast<std::size_t>(n);
  }
  if (filled > limit) return std::unexpected(EFBIG);
  read.bytes.resize(filled);
  return read;
}

std::expected<FileIdentity, int> identify_file_beneath(const fs::path& data_folder,
                                                       const fs::path& path) {
  auto place = open_place(data_folder, path, false);
  if (!place) return std::unexpected(place.error());
  struct stat info;
  if (::fstatat(place->folder.get(), place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(errno);
  }
  return identity_of(info);
}

bool name_taken_beneath(const fs::path& data_folder, const fs::path& path) {
  return identify_file_beneath(data_folder, path).has_value();
}

std::expected<void, std::string> make_folder_beneath(const fs::path& data_folder,
                                                     const fs::path& folder) {
  const auto parts = parts_below(data_folder, folder);
  if (!parts) return std::unexpected(could_not_create(folder, EINVAL));
  auto opened = open_folder(data_folder, *parts, parts->size(), true);
  if (!opened) return std::unexpected(could_not_create(folder, opened.error()));
  return {};
}

std::expected<void, std::string> write_file_beneath(const fs::path& data_folder,
                                                    const fs::path& path,
                                                    std::string_view bytes) {
  if (auto folder = make_folder_beneath(data_folder, path.parent_path()); !folder) {
    return std::unexpected(folder.error());
  }
  // Whatever lies at the temporary name was not made by this write: a hard link planted
  // there must not be written through.
  remove_media_file_beneath(data_folder, temporary_path(path, TempName::ReplaceExtension));
  return atomic_write(path, bytes);
}

bool copy_file_once_beneath(const fs::path& data_folder, const fs::path& from,
                            const fs::path& to, std::size_t limit) {
  if (!make_folder_beneath(data_folder, to.parent_path())) return false;
  if (name_taken_beneath(data_folder, to)) return true;
  const auto content = read_media_file_beneath(data_folder, from, limit);
  if (!content) return false;
  const auto added = add_new_file(to, content->bytes);
  // Lost to another writer that made the same copy: the copy exists all the same.
  return added.has_value();
}

void remove_media_file_beneath(const fs::path& data_folder, const fs::path& path) {
  auto place = open_place(data_folder, path, false);
  if (!place) return;
  (void)::unlinkat(place->folder.get(), place->name.c_str(), 0);
}

}  // namespace lw
