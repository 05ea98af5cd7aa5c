#include "transfer/import_zip.h"

#include <zip.h>
#include <zlib.h>

#include <set>

#include "transfer/zip_reader.h"

namespace lw {
namespace {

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

}  // namespace

// Kept apart from safe_relative_name (zip_reader.h), which extras packages use: that rule
// refuses "\" and any ".." outright, while an imported workspace has always had "\" read
// as "/" and "a/../b" resolved to "b". One rule for both would change what one of them
// accepts.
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

namespace {

std::expected<void, std::string> read_entries(const ZipReader* zip, EntrySink& sink) {
  std::set<std::string> seen;
  std::uint64_t total = 0;
  for (std::uint64_t index = 0; index < zip->entry_count(); ++index) {
    const auto entry = zip->entry(index);
    if (!entry) return std::unexpected(damaged(entry.error()));
    if (entry->is_folder) continue;
    const auto parts = safe_entry_path(entry->name);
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
    const std::uint64_t declared = entry->size;
    if (declared > kMaxImportEntryBytes || declared + total > kMaxImportTotalBytes) {
      return std::unexpected(std::string("The zip is too large to import."));
    }
    if (auto begun = sink.begin(path, declared); !begun) return begun;

    // The reader stops at the declared size (the cap), so more inflated bytes than declared
    // show as TooLarge: the entry lied about its size.
    uLong crc = crc32(0L, Z_NULL, 0);
    auto read = zip->read(index, declared, [&](std::string_view piece) {
      crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
      return sink.write(piece);
    });
    if (!read) {
      switch (read.error().kind) {
        case ZipReadError::Kind::Damaged: return std::unexpected(damaged(read.error().reason));
        case ZipReadError::Kind::TooLarge: return std::unexpected(damaged(code_reason(ZIP_ER_INCONS)));
        case ZipReadError::Kind::Sink: return std::unexpected(std::move(read.error().reason));
      }
    }
    if (entry->crc && crc != *entry->crc) return std::unexpected(damaged(code_reason(ZIP_ER_CRC)));
    total += declared;
    if (auto ended = sink.end(); !ended) return ended;
  }
  return {};
}

}  // namespace

std::expected<void, std::string> read_zip_entries(std::string_view bytes, EntrySink& sink) {
  auto zip = ZipReader::open_bytes(bytes);
  if (!zip) return std::unexpected(std::string("This file is not a zip."));
  return read_entries(&*zip, sink);
}

std::expected<void, std::string> read_zip_file_entries(int fd, EntrySink& sink) {
  auto zip = ZipReader::open_file(fd);
  if (!zip) return std::unexpected(std::string("This file is not a zip."));
  return read_entries(&*zip, sink);
}

}  // namespace lw
