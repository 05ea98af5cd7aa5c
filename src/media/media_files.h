// The media store's only way to the disk below the data folder: every folder on the way
// is opened without following a link, only regular files are read, and never more than a
// cap. (One place, so it can move onto a shared helper for files beneath the data folder.)
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lw {

// What tells one version of a file from another: device, inode, size and modification time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file's bytes and the identity of what was read.
struct FileRead {
  std::string bytes;
  FileIdentity identity;
};

// Reads `path` (inside `data_folder`). Fails with the system's error number: ENOENT when
// it is missing, ELOOP when it or a folder on the way is a link, EISDIR for a folder,
// EINVAL for anything else that is not a regular file, EFBIG past `limit` bytes.
std::expected<FileRead, int> read_media_file_beneath(const std::filesystem::path& data_folder,
                                               const std::filesystem::path& path,
                                               std::size_t limit);

// The identity of whatever has the name `path`, a link not followed. Fails as
// read_media_file_beneath (ENOENT when nothing has the name).
std::expected<FileIdentity, int> identify_file_beneath(const std::filesystem::path& data_folder,
                                                       const std::filesystem::path& path);

// True when anything at all (a file, folder or link) has the name `path`.
bool name_taken_beneath(const std::filesystem::path& data_folder,
                        const std::filesystem::path& path);

// Makes the folder `folder` (inside `data_folder`) and those on the way, refusing any that
// is a link. Fails with "Could not create <folder>: <reason>".
std::expected<void, std::string> make_folder_beneath(const std::filesystem::path& data_folder,
                                                     const std::filesystem::path& folder);

// Writes `bytes` to `path` with atomic_write once the folder on the way has been checked
// as make_folder_beneath does. Fails with its sentences or atomic_write's.
std::expected<void, std::string> write_file_beneath(const std::filesystem::path& data_folder,
                                                    const std::filesystem::path& path,
                                                    std::string_view bytes);

// Copies `from` to `to` unless something already has that name; the copy is made under a
// temporary name and moved in only while the name stays free. True when a copy exists
// afterwards (made now or before), false when it could not be made.
bool copy_file_once_beneath(const std::filesystem::path& data_folder,
                            const std::filesystem::path& from, const std::filesystem::path& to,
                            std::size_t limit);

// Removes the file `path`; failures are ignored.
void remove_media_file_beneath(const std::filesystem::path& data_folder,
                         const std::filesystem::path& path);

}  // namespace lw
