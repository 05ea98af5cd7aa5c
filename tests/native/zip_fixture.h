// Zip archives built in memory for tests, with the means to make them hostile: any entry
// name, a Unix mode (a link), and the declared sizes patched after the fact.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lw::testing {

struct ZipFixtureEntry {
  ZipFixtureEntry(std::string entry_name, std::string entry_data, bool deflated = false,
                  std::optional<std::uint32_t> mode = std::nullopt)
      : name(std::move(entry_name)), data(std::move(entry_data)), deflate(deflated), unix_mode(mode) {}

  std::string name;
  std::string data;
  bool deflate = false;
  std::optional<std::uint32_t> unix_mode;  // e.g. S_IFLNK | 0777 for a link entry
};

// The bytes of a zip holding `entries` in order (folders are entries whose name ends "/").
inline std::string make_zip(const std::vector<ZipFixtureEntry>& entries) {
  char path[] = "/tmp/lw-zip-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp");
  ::close(fd);
  int error = 0;
  zip_t* archive = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open");
  for (const ZipFixtureEntry& entry : entries) {
    zip_int64_t index;
    if (!entry.name.empty() && entry.name.back() == '/' && entry.data.empty()) {
      index = zip_dir_add(archive, entry.name.substr(0, entry.name.size() - 1).c_str(),
                          ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    if (index < 0) throw std::runtime_error(zip_strerror(archive));
    const auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, at, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    if (entry.unix_mode) {
      zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, *entry.unix_mode << 16);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(path);
  return bytes;
}

// Replaces every occurrence of `from` by `to` (same length) in the archive's bytes: a way
// to put into a name what libzip will not write (a NUL, say).
inline void patch_bytes(std::string& zip, const std::string& from, const std::string& to) {
  for (std::size_t at = zip.find(from); at != std::string::npos; at = zip.find(from, at + 1)) {
    zip.replace(at, from.size(), to);
  }
}

inline void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// Sets the declared inflated size of the entry named `name` in both its local header and
// its central-directory record.
inline void set_declared_size(std::string& zip, const std::string& name, std::uint32_t size) {
  for (std::size_t at = zip.find(name); at != std::string::npos; at = zip.find(name, at + 1)) {
    if (at >= 30 && zip.compare(at - 30, 4, "PK\x03\x04") == 0) put_le32(zip, at - 30 + 22, size);
    if (at >= 46 && zip.compare(at - 46, 4, "PK\x01\x02") == 0) put_le32(zip, at - 46 + 24, size);
  }
}

}  // namespace lw::testing
