/*
 * Keeps templates as one zip per id in the data folder's "templates" folder, and lists, reads,
 * saves and deletes them. The overloads at the end that take a Platform and return a CommandResult
 * are thin: they check the arguments, resolve the data folder and call the overload that does the
 * work. That one hands a protected folder to the protected store and otherwise goes on only if the
 * plain folder is not refused because of a signed-in session. Saving and deleting first try to put
 * the day's first state into "backups/templates". An id has to pass is_valid_template_id before a
 * path is built from it.
 */
#include "main/template_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "main/atomic_write.h"
#include "main/beneath.h"
#include "main/new_file.h"
#include "main/data_folder.h"
#include "main/file_errors.h"
#include "main/headers.h"
#include "main/file_read.h"
#include "transfer/zip_reader.h"
#include "vault/protected_template_file.h"
#include "vault/protection.h"
#include "vault/session_binding.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxTemplateIdLength = 80;
constexpr std::string_view kZipExtension = ".zip";
constexpr const char* kInvalidId = "Invalid template id.";


// Joins the id as it stands, so callers must have validated it: "basic-1" gives
// "templates/basic-1.zip" under the data folder.
fs::path template_path(const fs::path& data_folder, std::string_view id) {
  return templates_folder(data_folder) / (std::string(id) + std::string(kZipExtension));
}

// True when anything, even a link, has this name under the data folder, or the way to it
// cannot be followed safely.
bool exists_no_follow(const fs::path& data_folder, const fs::path& path) {
  auto kind = kind_beneath(data_folder, path);
  return !kind || *kind != fs::file_type::not_found;
}

}  // namespace

fs::path templates_folder(const fs::path& data_folder) { return data_folder / "templates"; }

// With neither a dot nor a slash allowed, an id can't name a parent folder or a path of its own.
// The length counts bytes: 80 pass, 81 do not. Bytes outside ASCII fail the ranges, so accented
// letters are refused.
bool is_valid_template_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxTemplateIdLength) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  });
}

std::expected<std::vector<std::string>, std::string> list_templates(
    const fs::path& data_folder) {
  // Protection is asked first, so the refusal below concerns plain folders only. Reading, saving
  // and deleting keep the same order.
  if (is_protected(data_folder)) return list_templates_protected(data_folder);
  if (auto plain = refuse_plain_while_signed_in(); !plain) return std::unexpected(plain.error());
  return list_template_files(data_folder, kZipExtension);
}

std::expected<std::vector<std::string>, std::string> list_template_files(
    const fs::path& data_folder, std::string_view extension) {
  const fs::path folder = templates_folder(data_folder);
  auto opened = open_folder_beneath(data_folder, folder, /*create=*/false);
  // A data folder that has never held a template has no "templates" folder yet; that is an empty
  // list, not a failure, and listing does not create the folder.
  if (!opened && opened.error() == ENOENT) return {};
  if (!opened) return std::unexpected(could_not_read(folder, opened.error()));

  // fdopendir takes over the descriptor only when it succeeds, so `opened` keeps it until the null
  // check has passed. After that closedir closes it, and folder_fd may be used only before then.
  DIR* entries = ::fdopendir(opened->get());
  if (!entries) return std::unexpected(could_not_read(folder, errno));
  const int folder_fd = opened->release();  // now owned by `entries`
  std::vector<std::string> ids;
  errno = 0;
  while (const dirent* entry = ::readdir(entries)) {
    // The disk is case-sensitive and the readers open "<id>" + extension exactly, so only
    // that spelling is listed: a listed template must always be readable (a regular file,
    // never a link).
    const std::string name = entry->d_name;
    if (!name.ends_with(extension)) continue;
    // "basic.zip" gives "basic". A file named just ".zip" gives the empty id and "a.b.zip" gives
    // "a.b"; the id check drops both. A leftover "basic.zip.tmp" already failed the extension
    // test.
    const std::string id = name.substr(0, name.size() - extension.size());
    if (!is_valid_template_id(id)) continue;
    struct stat info;
    if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode)) continue;
    ids.push_back(id);
  }
  const int error = errno;
  ::closedir(entries);
  if (error != 0) return std::unexpected(system_reason(error));
  // readdir promises no order, so sorting makes the answer repeatable. It compares bytes: "Zebra"
  // comes before "apple".
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::expected<std::string, std::string> read_template(const fs::path& data_folder,
                                                      std::string_view id) {
  if (!is_valid_template_id(id)) return std::unexpected(kInvalidId);
  if (is_protected(data_folder)) return read_template_protected(data_folder, id);
  if (auto plain = refuse_plain_while_signed_in(); !plain) return std::unexpected(plain.error());
  const fs::path path = template_path(data_folder, id);
  auto bytes = read_file_beneath(data_folder, path, kMaxTemplateZipBytes);
  if (!bytes) return std::unexpected(could_not_read(path, bytes.error()));
  return std::move(*bytes);
}

// Runs from cheap to costly: the id, the size and the first two bytes are tested before the
// archive's directory is opened. It touches no data folder, so it can run before one is resolved.
// The limits are inclusive: a zip of exactly kMaxTemplateZipBytes still passes.
std::expected<void, std::string> check_template_upload(std::string_view id,
                                                       std::string_view zip) {
  if (!is_valid_template_id(id)) return std::unexpected(kInvalidId);
  if (zip.size() > kMaxTemplateZipBytes) {
    return std::unexpected("The template is larger than 50 MB.");
  }
  if (!zip.starts_with("PK")) return std::unexpected("That is not a zip file.");
  // The declared sizes are enough: the page's reader never takes more from an entry than it
  // declared. An archive libzip cannot read is left to that reader, which refuses it.
  auto reader = ZipReader::open_bytes(zip);
  if (!reader) return {};
  if (reader->entry_count() > kMaxTemplateEntries) {
    return std::unexpected("The zip holds too many files to be a template.");
  }
  // The limit is on the sum over the entries, not on each one, so many middling files are refused
  // just like one huge file. The loop stops at the entry that takes the sum past it.
  std::uint64_t unpacked = 0;
  for (std::uint64_t i = 0; i < reader->entry_count(); ++i) {
    auto entry = reader->entry(i);
    if (!entry) continue;
    unpacked += entry->size;
    if (unpacked > kMaxTemplateUnpackedBytes) {
      return std::unexpected("The files in the zip are too large once unpacked.");
    }
  }
  return {};
}

std::expected<void, std::string> save_template(Platform& platform, const fs::path& data_folder,
                                               std::string_view id, std::string_view zip,
                                               std::string_view day) {
  // The command overload has already made this check, but it is repeated here so that a direct
  // caller can't store an unchecked zip, in a plain or a protected folder.
  if (auto checked = check_template_upload(id, zip); !checked) return checked;
  if (is_protected(data_folder)) {
    return save_template_protected(platform, data_folder, id, zip, day);
  }
  if (auto plain = refuse_plain_while_signed_in(); !plain) return std::unexpected(plain.error());

  const fs::path folder = templates_folder(data_folder);
  if (auto made = open_folder_beneath(data_folder, folder, /*create=*/true); !made) {
    return std::unexpected(could_not_create(folder, made.error()));
  }

  const fs::path path = template_path(data_folder, id);
  // Has to come before the write, since the rename replaces the only copy of the old zip. It
  // reports nothing back, so a backup that could not be made does not stop the save.
  backup_template(data_folder, path, id, day);
  // "<id>.zip.tmp" beside the target; the old zip is replaced only by the final rename.
  return atomic_write_beneath(data_folder, path, zip, TempName::AppendTmp);
}

std::expected<void, std::string> delete_template(Platform& platform,
                                                 const fs::path& data_folder,
                                                 std::string_view id, std::string_view day) {
  if (!is_valid_template_id(id)) return std::unexpected(kInvalidId);
  if (is_protected(data_folder)) return delete_template_protected(platform, data_folder, id, day);
  if (auto plain = refuse_plain_while_signed_in(); !plain) return std::unexpected(plain.error());

  const fs::path path = template_path(data_folder, id);
  backup_template(data_folder, path, id, day);
  // A file only, never a recursive remove: a folder standing under the template's name is
  // not ours, and a link there (or on the way) is refused rather than followed.
  if (const int error = remove_file_beneath(data_folder, path); error != 0 && error != ENOENT) {
    return std::unexpected("Could not delete " + path_text(path) + ": " + system_reason(error));
  }
  return {};
}

void backup_template(const fs::path& data_folder, const fs::path& source, std::string_view id,
                     std::string_view day) {
  // Only digits and "-" survive, so the day can't bring a slash or dot into the file name. For id
  // "basic", "2024-05-01" gives "basic-2024-05-01.zip" and "2024/05/01" gives
  // "basic-20240501.zip". A day with none of these characters keeps no copy.
  std::string kept_day;
  for (char c : day) {
    if ((c >= '0' && c <= '9') || c == '-') kept_day += c;
  }
  if (kept_day.empty()) return;
  const fs::path target = data_folder / "backups" / "templates" /
                          (std::string(id) + "-" + kept_day + std::string(kZipExtension));
  keep_first_copy(data_folder, source, target, kMaxTemplateZipBytes);
}

// Best effort: each failure returns silently, so callers can't tell whether a copy was made. Both
// names are checked before the folder is created and the source read, so a first save leaves no
// empty backup folder and later saves of the day skip the read. If the target's state can't be
// determined, it counts as taken and no copy is made.
void keep_first_copy(const fs::path& data_folder, const fs::path& source,
                     const fs::path& target, std::size_t limit) {
  if (!exists_no_follow(data_folder, source)) return;
  // The first state of the day is the one worth keeping; later saves leave it alone.
  if (exists_no_follow(data_folder, target)) return;
  if (!open_folder_beneath(data_folder, target.parent_path(), /*create=*/true)) return;
  auto bytes = read_file_beneath(data_folder, source, limit);
  if (!bytes) return;
  // Never over a name another writer took meanwhile.
  (void)add_new_file_beneath(data_folder, target, *bytes);
}

CommandResult list_templates(Platform& platform) {
  auto ids = list_templates(resolve_data_folder(platform));
  if (!ids) return std::unexpected(std::move(ids.error()));
  // The ids become a JSON array of strings; no templates gives an empty array, not null.
  return Reply::of_json(Json(std::move(*ids)));
}

CommandResult read_template(Platform& platform, std::string_view id) {
  if (!is_valid_template_id(id)) return std::unexpected(kInvalidId);
  auto bytes = read_template(resolve_data_folder(platform), id);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return Reply::of_bytes(std::move(*bytes));
}

CommandResult save_template(Platform& platform, const CommandCall& call) {
  // A missing header becomes the empty id, which the next check refuses, so the body is not looked
  // at without a valid id.
  const std::string id = read_text_header(call, "x-template-id").value_or("");
  if (!is_valid_template_id(id)) return std::unexpected(kInvalidId);
  auto body = require_raw_body(call);
  if (!body) return std::unexpected(std::move(body.error()));
  if (auto checked = check_template_upload(id, *body); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  // Without the header the day is empty, and in a plain folder the save then goes ahead without a
  // backup.
  const std::string day = read_text_header(call, "x-day").value_or("");
  auto saved = save_template(platform, resolve_data_folder(platform), id, *body, day);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return Reply::null();
}

CommandResult delete_template(Platform& platform, std::string_view id, std::string_view day) {
  // Checked before the data folder is resolved, so a bad id is refused without looking at the
  // disk; the overload called below checks again for its direct callers.
  if (!is_valid_template_id(id)) return std::unexpected(kInvalidId);
  auto deleted = delete_template(platform, resolve_data_folder(platform), id, day);
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return Reply::null();
}

}  // namespace lw
