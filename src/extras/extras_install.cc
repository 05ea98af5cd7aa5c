#include "extras/extras_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "extras/extras_manifest.h"
#include "extras/extras_status.h"
#include "main/beneath.h"
#include "main/data_folder.h"
#include "main/file_errors.h"
#include "main/headers.h"
#include "transfer/zip_reader.h"
#include "vault/activity_log.h"
#include "vault/signed_in_session.h"

namespace lw {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kNotAZip = "This file is not a zip.";
constexpr std::string_view kDamaged = "The zip is damaged: ";
constexpr std::string_view kOutside = "The zip has a file outside its folder, so it is not installed.";
constexpr std::string_view kTooLarge = "A file in the zip is too large.";
constexpr std::string_view kNoManifest =
    "This zip has no extras.json: it is not a Ledgerwick extras package.";
constexpr std::string_view kManifestInvalid = "extras.json in the zip is not valid.";
constexpr std::string_view kManifestForeign = "extras.json in the zip is not from Ledgerwick.";
constexpr std::string_view kCouldNotWrite = "Could not write the extras: ";

using Failure = std::unexpected<std::string>;

Failure fail(std::string_view sentence, std::string_view reason = {}) {
  return Failure(std::string(sentence) + std::string(reason));
}

// Two tasks must never fill or swap the same staging folder.
std::mutex& install_mutex() {
  static std::mutex mutex;
  return mutex;
}

// An entry that will be installed if it lies inside the package root.
struct KeptEntry {
  std::uint64_t index;
  std::string path;  // safe relative form, "/"-separated
};

// Every entry checked through the central directory, in zip order: folders passed over,
// unsafe names and links refused, declared sizes and counts capped.
std::expected<std::vector<KeptEntry>, std::string> check_entries(const ZipReader& zip) {
  const std::uint64_t count = zip.entry_count();
  if (count > kMaxExtrasEntries) return fail(kTooLarge);
  std::vector<KeptEntry> kept;
  std::uint64_t declared_total = 0;
  for (std::uint64_t index = 0; index < count; ++index) {
    auto entry = zip.entry(index);
    if (!entry) return fail(kDamaged, entry.error());
    if (entry->is_folder) continue;
    auto path = safe_relative_name(entry->name);
    if (!path || entry->is_symlink || entry->name_has_nul) return fail(kOutside);
    if (entry->size > kMaxExtrasFileBytes) return fail(kTooLarge);
    declared_total += entry->size;
    if (declared_total > kMaxExtrasTotalBytes) return fail(kTooLarge);
    kept.push_back({index, std::move(*path)});
  }
  return kept;
}

// The package root: "" when "extras.json" lies at the zip's root, else the folder of the
// first "<folder>/extras.json" in zip order. Nothing when neither is there.
std::optional<std::string> find_package_root(const std::vector<KeptEntry>& kept) {
  for (const KeptEntry& entry : kept) {
    if (entry.path == kExtrasManifestName) return std::string();
  }
  for (const KeptEntry& entry : kept) {
    const std::size_t slash = entry.path.find('/');
    if (slash != std::string::npos && entry.path.find('/', slash + 1) == std::string::npos &&
        std::string_view(entry.path).substr(slash + 1) == kExtrasManifestName) {
      return entry.path.substr(0, slash);
    }
  }
  return std::nullopt;
}

// The entry's path below the package root; nothing for an entry outside it.
std::optional<std::string_view> below_root(const KeptEntry& entry, const std::string& root) {
  if (root.empty()) return std::string_view(entry.path);
  if (entry.path.size() > root.size() + 1 && entry.path.starts_with(root) &&
      entry.path[root.size()] == '/') {
    return std::string_view(entry.path).substr(root.size() + 1);
  }
  return std::nullopt;
}

// The manifest that ends up installed (the last entry of its path, as later entries of the
// same path replace earlier ones while staging), read and checked. Gives its `name`.
std::expected<std::string, std::string> check_manifest(const ZipReader& zip,
                                                       const std::vector<KeptEntry>& kept,
                                                       const std::string& root) {
  const std::string manifest_path =
      root.empty() ? std::string(kExtrasManifestName) : root + "/" + std::string(kExtrasManifestName);
  std::uint64_t index = 0;
  for (const KeptEntry& entry : kept) {
    if (entry.path == manifest_path) index = entry.index;
  }
  auto text = zip.read_all(index, kMaxManifestBytes);
  if (!text) {
    if (text.error().kind == ZipReadError::Kind::Damaged) return fail(kDamaged, text.error().reason);
    return fail(kManifestInvalid);
  }
  const auto manifest = parse_manifest(*text);
  if (!manifest) return fail(kManifestInvalid);
  if (!is_extras_manifest(*manifest)) return fail(kManifestForeign);
  const auto name = manifest->find("name");
  return name != manifest->end() && name->is_string() ? name->get<std::string>() : std::string();
}

// Writes files below the staging folder without ever following a link: every folder and
// file is resolved beneath the staging folder with no link allowed on the way.
class StagingWriter {
 public:
  explicit StagingWriter(OwnedFd root) : root_(std::move(root)) {}

  // Creates the folders of `relative` and opens its file for writing, replacing an earlier
  // entry of the same path. Failure: the system's reason.
  std::expected<OwnedFd, std::string> create(std::string_view relative) {
    const fs::path path{std::string(relative)};
    if (auto made = make_folders_beneath(root_.get(), path.parent_path(), 0755); !made) {
      return std::unexpected(system_reason(made.error()));
    }
    auto file = open_beneath(root_.get(), path, O_WRONLY | O_CREAT | O_TRUNC, Links::NotFollowed,
                             0644);
    if (!file) return std::unexpected(system_reason(file.error()));
    return std::move(*file);
  }

  // Puts everything written so far on the disk, so the swap never installs files a crash
  // could still empty. One call for the whole file system, not one per file.
  std::expected<void, std::string> flush() {
    if (::syncfs(root_.get()) != 0) return std::unexpected(system_reason(errno));
    return {};
  }

 private:
  OwnedFd root_;
};

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  if (const int error = write_all_to(fd, bytes); error != 0) {
    return std::unexpected(system_reason(error));
  }
  return {};
}

// Streams every entry inside the package root into `staging` (created here).
std::expected<void, std::string> stage_package(const ZipReader& zip,
                                               const std::vector<KeptEntry>& kept,
                                               const std::string& root, const fs::path& staging) {
  if (::mkdir(staging.c_str(), 0755) != 0) return fail(kCouldNotWrite, system_reason(errno));
  OwnedFd staging_fd(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!staging_fd.valid()) return fail(kCouldNotWrite, system_reason(errno));
  StagingWriter writer(std::move(staging_fd));
  for (const KeptEntry& entry : kept) {
    const auto relative = below_root(entry, root);
    if (!relative) continue;
    auto file = writer.create(*relative);
    if (!file) return fail(kCouldNotWrite, file.error());
    auto read = zip.read(entry.index, kMaxExtrasFileBytes,
                         [&file](std::string_view chunk) { return write_all(file->get(), chunk); });
    if (!read) {
      switch (read.error().kind) {
        case ZipReadError::Kind::Damaged: return fail(kDamaged, read.error().reason);
        case ZipReadError::Kind::TooLarge: return fail(kTooLarge);
        case ZipReadError::Kind::Sink: return fail(kCouldNotWrite, read.error().reason);
      }
    }
    if (const int error = file->close()) return fail(kCouldNotWrite, system_reason(error));
  }
  if (auto flushed = writer.flush(); !flushed) return fail(kCouldNotWrite, flushed.error());
  return {};
}

// Makes the renames in `folder` durable; a failure changes nothing that can be undone.
void flush_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

void remove_tree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

ExtrasInstallFileSystem real_extras_file_system() {
  return {[](const fs::path& from, const fs::path& to) {
    std::error_code error;
    if (::rename(from.c_str(), to.c_str()) != 0) error = std::error_code(errno, std::generic_category());
    return error;
  }};
}

std::expected<std::string, std::string> install_extras_package(
    std::string_view bytes, const fs::path& target, const ExtrasInstallFileSystem& file_system) {
  auto zip = ZipReader::open_bytes(bytes);
  if (!zip) return fail(kNotAZip);
  auto kept = check_entries(*zip);
  if (!kept) return std::unexpected(std::move(kept.error()));
  const auto root = find_package_root(*kept);
  if (!root) return fail(kNoManifest);
  auto name = check_manifest(*zip, *kept, *root);
  if (!name) return name;

  if (!target.has_parent_path() || target.parent_path() == target) return fail("No place for the extras.");
  const fs::path parent = target.parent_path();
  const fs::path staging = parent / "extras.installing";
  const fs::path old = parent / "extras.old";

  std::lock_guard lock(install_mutex());
  remove_tree(staging);
  if (auto staged = stage_package(*zip, *kept, *root, staging); !staged) {
    // A broken package leaves nothing behind; a write failure leaves the staging folder
    // as it is for a look, the next install clears it.
    if (!staged.error().starts_with(kCouldNotWrite)) remove_tree(staging);
    return std::unexpected(std::move(staged.error()));
  }

  remove_tree(old);
  std::error_code present;
  if (fs::symlink_status(target, present).type() != fs::file_type::not_found && !present) {
    if (const std::error_code moved = file_system.rename(target, old)) {
      return fail("Could not replace the extras: ", moved.message());
    }
  }
  if (const std::error_code placed = file_system.rename(staging, target)) {
    (void)file_system.rename(old, target);
    return fail("Could not install the extras: ", placed.message());
  }
  flush_folder(parent);
  remove_tree(old);
  return name;
}

CommandResult extras_install(Platform& platform, const CommandCall& call,
                             const ExtrasInstallFileSystem& file_system) {
  const fs::path data_folder = resolve_data_folder(platform);
  if (auto allowed = require_folder_right(data_folder, FolderNeed::Admin); !allowed) {
    return std::unexpected(std::move(allowed.error()));
  }
  const fs::path target = default_data_folder(platform) / kExtrasFolderName;
  auto body = require_raw_body(call);
  if (!body) return std::unexpected(std::move(body.error()));
  auto name = install_extras_package(*body, target, file_system);
  if (!name) return std::unexpected(std::move(name.error()));
  Json status = extras_status_of(target, platform);
  append_activity_if_signed_in(platform, data_folder, "extras.install", *name, Json::object());
  return Reply::of_json(std::move(status));
}

}  // namespace lw
