/*
 * Chooses files by name and adds a folder tree to a zip. The walk is a depth-first recursion that
 * opens each entry relative to one root descriptor, checks the type of what was opened, then
 * descends into a folder or passes an accepted file to the zip writer. The calls of one walk share
 * a set of folder identities, which holds the folders on the current path and so stops link loops.
 */
#include "transfer/export_walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "main/file_errors.h"
#include "main/template_store.h"
#include "main/utf8.h"
#include "media/media_paths.h"
#include "main/beneath.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view name) { return utf8_lossy(name) == name; }

using FolderIds = std::set<std::pair<dev_t, ino_t>>;

// Whether a walk error is a planted link or a race to pass over rather than a failure.
bool passed_over(int error) { return error == EXDEV || error == ELOOP || error == ENOENT; }

// Three paths grow together on the way down. With the folder "logs" and the prefix "data/", the
// file "a/x.log" inside it is opened as "logs/a/x.log", filtered as "a/x.log" and named
// "data/a/x.log" in the zip.
std::expected<void, std::string> walk(ZipWriter& zip, int root_fd, const fs::path& root,
                                      const fs::path& folder, const fs::path& inner,
                                      const std::string& prefix, ExportFilter filter,
                                      FolderIds& open_folders) {
  auto opened = open_beneath(root_fd, folder, O_RDONLY | O_DIRECTORY, Links::StayBeneath);
  if (!opened) return {};
  struct stat folder_info {};
  if (::fstat(opened->get(), &folder_info) != 0) return {};
  // Device and inode identify the folder itself, so it is recognised even when a link reaches it
  // by another path.
  const auto id = std::pair{folder_info.st_dev, folder_info.st_ino};
  if (!open_folders.insert(id).second) return {};  // a link back up: already on this path
  auto names = list_names(opened->get());
  opened = OwnedFd();
  if (!names) {
    open_folders.erase(id);
    return {};
  }
  // Sorting the names of each folder makes the zip's order independent of the order of the
  // listing.
  std::sort(names->begin(), names->end());
  for (const std::string& name : *names) {
    if (!is_valid_utf8(name)) continue;
    const fs::path relative = folder / name;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type is checked
    // afterwards on the open descriptor.
    auto entry = open_beneath(root_fd, relative, O_RDONLY | O_NONBLOCK, Links::StayBeneath);
    if (!entry) {
      if (passed_over(entry.error())) continue;
      return std::unexpected(could_not_read(root / relative, entry.error()));
    }
    struct stat info {};
    if (::fstat(entry->get(), &info) != 0) return std::unexpected(could_not_read(root / relative, errno));
    entry = OwnedFd();
    if (S_ISDIR(info.st_mode)) {
      auto walked = walk(zip, root_fd, root, relative, inner / name, prefix + name + "/", filter,
                         open_folders);
      if (!walked) return walked;
      continue;
    }
    if (!S_ISREG(info.st_mode)) continue;
    if (!export_filter_accepts(filter, inner / name) || name.ends_with(".tmp")) continue;
    auto added = zip.add_file(prefix + name, root_fd, relative, root / relative,
                              static_cast<std::uint64_t>(info.st_size), info.st_mtime);
    if (!added) return std::unexpected("Could not write the zip: " + added.error());
  }
  // Leaving the folder frees its identity, so two sibling links to one folder both export its
  // files. The error returns above can skip this because they end the whole walk.
  open_folders.erase(id);
  return {};
}

}  // namespace

bool has_extension(const fs::path& path, std::string_view extension) {
  const std::string ext = path.extension().string();
  // extension() keeps the dot, so "A.PDF" gives ".PDF" and "PDF" is compared. The name ".pdf" has
  // no extension, and "a." gives a lone dot, which the size test refuses.
  return ext.size() > 1 && equals_ignoring_ascii_case(std::string_view(ext).substr(1), extension);
}

bool is_template_file(const fs::path& path, bool is_protected) {
  if (!has_extension(path, is_protected ? "bin" : "zip")) return false;
  return is_valid_template_id(path.stem().string());
}

std::vector<fs::path> export_zip_candidates(const std::vector<fs::path>& listing) {
  std::vector<fs::path> kept;
  for (const fs::path& path : listing) {
    if (is_template_file(path, false)) kept.push_back(path);
  }
  return kept;
}

bool export_filter_accepts(ExportFilter filter, const fs::path& inner) {
  // "a/x.zip" has the parent "a", so it is not direct and the template and media filters refuse
  // it.
  const bool direct = inner.has_filename() && !inner.has_parent_path();
  switch (filter) {
    case ExportFilter::Pdf:
      return has_extension(inner, "pdf");
    case ExportFilter::Bin:
      return has_extension(inner, "bin");
    case ExportFilter::Log:
      return has_extension(inner, "log");
    case ExportFilter::PlainTemplate:
      return direct && is_template_file(inner, false);
    case ExportFilter::ProtectedTemplate:
      return direct && is_template_file(inner, true);
    case ExportFilter::Media:
      return direct && is_media_file(fs::path("media") / inner);
    case ExportFilter::Every:
      return true;
  }
  return false;
}

// The prefix is joined to names as it stands, so a folder prefix must bring its own "/": "data"
// and "a.pdf" would give "dataa.pdf".
std::expected<void, std::string> add_folder_to_zip(ZipWriter& zip, int root_fd,
                                                   const fs::path& root, const fs::path& folder,
                                                   std::string_view prefix, ExportFilter filter) {
  FolderIds open_folders;
  return walk(zip, root_fd, root, folder, fs::path(), std::string(prefix), filter, open_folders);
}

}  // namespace lw
