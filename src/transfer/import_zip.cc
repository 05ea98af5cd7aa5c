#include "transfer/import_zip.h"

#include <zip.h>
#include <zlib.h>

#include <memory>
#include <set>

namespace lw {
namespace {

constexpr std::size_t kPieceBytes = 1 << 20;

std::string damaged(std::string_view reason) {
  return "The zip is damaged: " + std::string(reason);
}

std::string code_reason(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string reason = zip_error_strerror(&error);
  zip_error_fini(&error);
  return reason;
}

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

std::optional<std::vector<std::string>> safe_entry_path(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.empty() || text.front() == '/') return std::nullopt;
  // A drive letter ("C:") is absolute elsewhere.
  if (text.size() >= 2 && text[1] == ':') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('/', at), text.size());
    const std::string part = text.substr(at, end - at);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

std::expected<void, std::string> read_zip_entries(std::string_view bytes, EntrySink& sink) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return std::unexpected(std::string("This file is not a zip."));
  }
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) {
    zip_source_free(source);
    return std::unexpected(std::string("This file is not a zip."));
  }

  std::set<std::string> seen;
  std::uint64_t total = 0;
  std::string buffer(kPieceBytes, '\0');
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0) {
      return std::unexpected(damaged(zip_strerror(archive.get())));
    }
    const std::string_view name = (stat.valid & ZIP_STAT_NAME) ? stat.name : "";
    if (name.ends_with('/') || name.ends_with('\\')) continue;
    const auto parts = safe_entry_path(name);
    if (!parts) {
      return std::unexpected(
          std::string("The zip has a file outside its folder, so it is not imported."));
    }
    std::string path;
    for (const std::string& part : *parts) path += (path.empty() ? "" : "/") + part;
    // Two entries for one file would let the second replace the one that was checked.
    if (!seen.insert(lower_ascii(path)).second) {
      return std::unexpected(std::string("The zip has the same file twice, so it is not imported."));
    }
    const std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    if (declared > kMaxImportEntryBytes || declared + total > kMaxImportTotalBytes) {
      return std::unexpected(std::string("The zip is too large to import."));
    }
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive.get(), index, 0));
    if (!file) return std::unexpected(damaged(zip_strerror(archive.get())));
    if (auto begun = sink.begin(path, declared); !begun) return begun;

    // Read one byte past the declared size, so an entry that inflates to more shows.
    std::uint64_t got = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
      const std::uint64_t room = declared + 1 - got;
      const zip_int64_t n = zip_fread(file.get(), buffer.data(),
                                      static_cast<zip_uint64_t>(std::min<std::uint64_t>(room, buffer.size())));
      if (n < 0) return std::unexpected(damaged(zip_file_strerror(file.get())));
      if (n == 0) break;
      got += static_cast<std::uint64_t>(n);
      if (got > declared) return std::unexpected(damaged(code_reason(ZIP_ER_INCONS)));
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
      if (auto written = sink.write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
          !written) {
        return written;
      }
    }
    if (got != declared) return std::unexpected(damaged(code_reason(ZIP_ER_INCONS)));
    if ((stat.valid & ZIP_STAT_CRC) && crc != stat.crc) {
      return std::unexpected(damaged(code_reason(ZIP_ER_CRC)));
    }
    total += got;
    if (auto ended = sink.end(); !ended) return ended;
  }
  return {};
}

}  // namespace lw
