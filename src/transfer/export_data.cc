/*
 * Packs a data folder into one zip under "Exports", either as the files lie on disk or as a
 * decrypted copy of what the signed-in person sees. Control runs from the rights check to one of
 * two writers, which share an object owning the open folder and the temporary zip. A writer must
 * create the file, add its entries and then finish it; leaving before that lets the destructor
 * delete the temporary file. The decrypted copy is gathered in full under the session lock before
 * anything is created. Logging and revealing happen only after a finished export.
 */
#include "transfer/export_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "main/data_folder.h"
#include "main/file_errors.h"
#include "main/helpers.h"
#include "main/utf8.h"
#include "media/media_store.h"
#include "transfer/export_walk.h"
#include "main/beneath.h"
#include "transfer/zip_writer.h"
#include "vault/activity_log.h"
#include "vault/protected_template_file.h"
#include "vault/protection.h"
#include "vault/signed_in_session.h"
#include "vault/visible_workspace.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// 1 GiB. Files read under these two limits are held whole in memory before they go into the zip.
constexpr std::size_t kMaxRootFileBytes = std::size_t{1} << 30;
constexpr std::size_t kMaxTemplateFileBytes = std::size_t{512} << 20;
constexpr const char* kManifestName = "ledgerwick-export.json";
// Stands in for a missing or blank workspace in a readable copy, so that its invoices.json is
// still a JSON object with every list present.
constexpr const char* kEmptyWorkspace =
    R"({"version":2,"issuers":[],"clients":[],"invoices":[],"documents":[],"persons":[]})";

// True for empty text as well, since all_of holds on an empty range. The characters are listed by
// hand, so the answer does not depend on the locale.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// The export being written: the data folder opened once, the temporary zip and its names.
class ExportFile {
 public:
  // Touches no disk. Until create has run, only the path methods, data_folder and count are
  // meaningful.
  ExportFile(fs::path data_folder, std::string name)
      : data_folder_(std::move(data_folder)), name_(std::move(name)) {}
  // Two copies would both try to delete the same temporary file.
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;
  ~ExportFile() {
    // Whatever failed, no half-written zip stays behind.
    zip_.reset();
    // root_ is still open here because members are destroyed after this body. The flag is false if
    // create never made the file and again once finish has renamed it, so a saved export is left
    // alone.
    if (created_) ::unlinkat(root_.get(), temp_relative().c_str(), 0);
  }

  int root() const { return root_.get(); }
  const fs::path& data_folder() const { return data_folder_; }
  // Valid only after create has succeeded; before that the optional is empty and must not be
  // dereferenced.
  ZipWriter& zip() { return *zip_; }
  fs::path final_path() const { return data_folder_ / kExportsFolderName / name_; }
  fs::path temp_path() const { return data_folder_ / temp_relative(); }

  // "Exports" and the temporary file, created with `mode`.
  std::expected<void, std::string> create(mode_t mode) {
    const fs::path exports = data_folder_ / kExportsFolderName;
    std::error_code error;
    // An existing folder is no error. Failures up to the making of "Exports" name that folder in
    // the message, whichever step failed.
    fs::create_directories(data_folder_, error);
    if (error) return std::unexpected(could_not_create(exports, error));
    auto root = open_folder(data_folder_);
    if (!root) return std::unexpected(could_not_create(exports, root.error()));
    root_ = std::move(*root);
    if (auto made = make_folders_beneath(root_.get(), kExportsFolderName); !made) {
      return std::unexpected(could_not_create(exports, made.error()));
    }
    // A temporary file left under this name by an interrupted run is emptied and used again. The
    // mode counts only for a newly made file, and the umask may narrow it.
    auto file = open_beneath(root_.get(), temp_relative(), O_WRONLY | O_CREAT | O_TRUNC,
                             Links::NotFollowed, mode);
    if (!file) return std::unexpected(could_not_create(temp_path(), file.error()));
    // Set before the writer starts, so that a failed start still has its file removed by the
    // destructor.
    created_ = true;
    auto zip = ZipWriter::start(temp_path());
    if (!zip) return std::unexpected("Could not write the zip: " + zip.error());
    zip_.emplace(std::move(*zip));
    return {};
  }

  // Finishes the zip and renames it over the final name.
  std::expected<void, std::string> finish(std::optional<mode_t> mode) {
    // The zip has to be complete before the rename; otherwise a broken file could appear under the
    // final name.
    if (auto finished = zip_->finish(); !finished) return finished;
    // A reused temporary file keeps its old permissions whatever mode create was given, so they
    // are set again here, before the file gets its final name.
    if (mode) {
      auto file = open_beneath(root_.get(), temp_relative(), O_RDONLY, Links::NotFollowed);
      if (file) (void)::fchmod(file->get(), *mode);
    }
    const fs::path final_relative = fs::path(kExportsFolderName) / name_;
    // Both names lie in the same folder, so this is a single step that replaces an earlier export
    // of the same name. That one stays untouched until here.
    if (::renameat(root_.get(), temp_relative().c_str(), root_.get(), final_relative.c_str()) != 0) {
      return std::unexpected("Could not save " + path_text(final_path()) + ": " +
                             system_reason(errno));
    }
    // The temporary name is gone; from now on the destructor has nothing to delete.
    created_ = false;
    sync_folder_beneath(root_.get(), kExportsFolderName);
    return {};
  }

  std::size_t count() const { return zip_ ? zip_->count() : 0; }

 private:
  // For "a.zip" this gives "Exports/a.zip.tmp". Creating, renaming and deleting all take the name
  // from here, so they cannot disagree.
  fs::path temp_relative() const { return fs::path(kExportsFolderName) / (name_ + ".tmp"); }

  fs::path data_folder_;
  std::string name_;
  OwnedFd root_;
  std::optional<ZipWriter> zip_;
  // True from the moment the temporary file exists until it has been renamed.
  bool created_ = false;
};

// Puts the zip prefix before the writer's reason. Folder walks don't come through here; their
// errors are passed on unchanged.
std::expected<void, std::string> add_entry(ExportFile& file, std::string_view name,
                                           std::string bytes) {
  auto added = add_zip_entry(file.zip(), name, std::move(bytes));
  if (!added) return std::unexpected("Could not write the zip: " + added.error());
  return {};
}

// Entries keep their folder as a prefix, such as "Invoices/". The first failing folder ends the
// export.
std::expected<void, std::string> add_pdfs(ExportFile& file) {
  for (const char* folder : {"Invoices", "Documents"}) {
    auto added = add_folder_to_zip(file.zip(), file.root(), file.data_folder(), folder,
                                   std::string(folder) + "/", ExportFilter::Pdf);
    if (!added) return added;
  }
  return {};
}

// The whole workspace: the folder's files as they are. Answers the number of entries.
std::expected<std::size_t, std::string> write_workspace(Platform& platform, ExportFile& file,
                                                        bool pdfs, bool backups) {
  // The local name hides the function, hence the lw:: in front. The answer is taken once and
  // steers every later choice, so the manifest and the chosen files agree.
  const bool is_protected = lw::is_protected(file.data_folder());
  if (auto created = file.create(0644); !created) return std::unexpected(created.error());
  const Json extra = {{"backups", backups}, {"pdfs", pdfs}};
  if (auto added = add_entry(file, kManifestName,
                             export_manifest("workspace", is_protected, extra, platform.unix_time()));
      !added) {
    return std::unexpected(added.error());
  }

  // Tried in a plain folder too: a vault.json found there is copied, and its absence matters only
  // for a protected one.
  auto vault = read_beneath(file.root(), "vault.json", Links::NotFollowed, kMaxRootFileBytes);
  if (vault) {
    if (auto added = add_entry(file, "vault.json", std::move(*vault)); !added) {
      return std::unexpected(added.error());
    }
  } else if (is_protected) {
    // A protected export without its vault could never be imported.
    return std::unexpected(could_not_read(file.data_folder() / "vault.json", vault.error()));
  }
  if (!is_protected) {
    // A plain folder that has no invoices.json yet can still be exported.
    auto invoices =
        read_beneath(file.root(), "invoices.json", Links::NotFollowed, kMaxRootFileBytes);
    if (invoices) {
      if (auto added = add_entry(file, "invoices.json", std::move(*invoices)); !added) {
        return std::unexpected(added.error());
      }
    }
  }

  struct Walk {
    const char* folder;
    ExportFilter filter;
    bool wanted;
  };
  // The rows are walked in this order. A plain folder without backups skips "data", "log" and
  // "backups", and walks "templates" with the plain filter, then "media".
  const Walk walks[] = {
      {"data", ExportFilter::Bin, is_protected},
      {"log", ExportFilter::Log, is_protected},
      {"templates", is_protected ? ExportFilter::ProtectedTemplate : ExportFilter::PlainTemplate,
       true},
      {"media", ExportFilter::Media, true},
      {"backups", ExportFilter::Every, backups},
  };
  for (const Walk& walk : walks) {
    if (!walk.wanted) continue;
    auto added = add_folder_to_zip(file.zip(), file.root(), file.data_folder(), walk.folder,
                                   std::string(walk.folder) + "/", walk.filter);
    if (!added) return std::unexpected(added.error());
  }
  if (pdfs) {
    if (auto added = add_pdfs(file); !added) return std::unexpected(added.error());
  }
  // The manifest is counted along with the copied files.
  const std::size_t count = file.count();
  // No mode is passed, so the file keeps the permissions it got in create.
  if (auto finished = file.finish(std::nullopt); !finished) {
    return std::unexpected(finished.error());
  }
  return count;
}

// One library image for a readable copy: its record with `private` set, and its bytes.
struct ExportImage {
  Json record;
  std::string bytes;
};

// The images the person sees, in library order, each with its `private` flag; an image
// that cannot be read is left out. Fails as the library's listing.
std::expected<std::vector<ExportImage>, std::string> collect_export_images(
    const fs::path& data_folder, const SignedInSession* session) {
  const MediaContext context{data_folder, session};
  auto records = list_media_records(context);
  if (!records) return std::unexpected(records.error());
  std::vector<ExportImage> images;
  for (OwnedRecord& owned : *records) {
    auto bytes = read_media_image(context, owned.record);
    if (!bytes) continue;
    // An owner with a value means the record came from a private index. The zip merges both
    // indexes into one library.json, so this flag is what still tells them apart.
    owned.record["private"] = owned.owner.has_value();
    images.push_back({std::move(owned.record), std::move(*bytes)});
  }
  return images;
}

// Everything a readable copy needs, held in memory, so that a failed read comes before any file is
// made.
struct ReadableContent {
  std::vector<std::pair<std::string, std::string>> templates;  // (id, zip bytes)
  std::string workspace;
  std::vector<ExportImage> images;
  // Whether PDFs were asked for and this person may have them, not the bare request.
  bool pdfs = false;
};

// What a readable copy holds, gathered under the session lock.
std::expected<ReadableContent, std::string> gather_readable(const fs::path& data_folder,
                                                            const SignedInSession* session,
                                                            bool pdfs) {
  ReadableContent content;
  if (session != nullptr) {
    // One template that cannot be read fails the whole export, whereas an unreadable image is
    // merely left out.
    for (const std::string& id : list_protected_templates(data_folder)) {
      auto zip = read_template_file(data_folder, session->keys, id);
      if (!zip) return std::unexpected(zip.error());
      content.templates.emplace_back(id, std::move(*zip));
    }
    auto workspace = assemble_visible_workspace(data_folder, session->keys);
    if (!workspace) return std::unexpected(workspace.error());
    content.workspace = std::move(*workspace);
  } else {
    // If the folder cannot be opened, templates and workspace stay empty and the export goes on
    // with the empty workspace.
    auto root = open_folder(data_folder);
    if (root) {
      auto folder =
          open_beneath(root->get(), "templates", O_RDONLY | O_DIRECTORY, Links::NotFollowed);
      std::vector<fs::path> listing;
      if (folder) {
        if (auto names = list_names(folder->get())) {
          for (const std::string& name : *names) listing.push_back(fs::path("templates") / name);
        }
      }
      std::vector<fs::path> candidates = export_zip_candidates(listing);
      // Folder listings come in no fixed order; sorting gives the zip's entries a stable one.
      std::sort(candidates.begin(), candidates.end());
      for (const fs::path& path : candidates) {
        auto bytes = read_beneath(root->get(), path, Links::NotFollowed, kMaxTemplateFileBytes);
        if (!bytes) {
          // A planted link or FIFO is not one of the user's templates.
          if (bytes.error() == ELOOP || bytes.error() == EINVAL) continue;
          return std::unexpected(could_not_read(data_folder / path, bytes.error()));
        }
        // "templates/ab.zip" becomes the id "ab"; write_readable puts the folder and ".zip" back.
        content.templates.emplace_back(path.stem().string(), std::move(*bytes));
      }
      auto invoices =
          read_beneath(root->get(), "invoices.json", Links::NotFollowed, kMaxRootFileBytes);
      if (invoices) content.workspace = utf8_lossy(*invoices);
    }
  }
  auto images = collect_export_images(data_folder, session);
  if (!images) return std::unexpected(images.error());
  content.images = std::move(*images);
  // The PDFs are copied from disk without filtering by issuer, so they go only to someone who sees
  // every issuer: anyone in a plain folder, an admin, or a person with all_issuers. Others who ask
  // for them get a copy without PDFs, not an error.
  const bool sees_all = session == nullptr || is_admin(*session) || session->all_issuers;
  content.pdfs = pdfs && sees_all;
  return content;
}

// A readable copy: what the person may see, decrypted. Answers the number of entries.
std::expected<std::size_t, std::string> write_readable(Platform& platform, ExportFile& file,
                                                       bool pdfs) {
  // Held until this function returns, because the session pointer below comes from the lock and
  // its keys are used while gathering.
  SessionLock lock = lock_session();
  const bool is_protected = lw::is_protected(file.data_folder());
  const SignedInSession* session = is_protected ? lock.session() : nullptr;
  if (is_protected && session == nullptr) return std::unexpected(std::string("Sign in first."));

  // Gathered before create, so a failure here leaves no trace in "Exports".
  auto content = gather_readable(file.data_folder(), session, pdfs);
  if (!content) return std::unexpected(content.error());
  if (auto created = file.create(0600); !created) return std::unexpected(created.error());

  // Takes the decided value, so the manifest doesn't promise PDFs that were withheld.
  const Json extra = {{"pdfs", content->pdfs}};
  // Marked as not protected even when the source folder is, because the entries are written
  // decrypted.
  if (auto added = add_entry(file, kManifestName,
                             export_manifest("readable", false, extra, platform.unix_time()));
      !added) {
    return std::unexpected(added.error());
  }
  std::string workspace =
      is_blank(content->workspace) ? std::string(kEmptyWorkspace) : std::move(content->workspace);
  if (auto added = add_entry(file, "invoices.json", std::move(workspace)); !added) {
    return std::unexpected(added.error());
  }
  for (auto& [id, zip] : content->templates) {
    if (auto added = add_entry(file, "templates/" + id + ".zip", std::move(zip)); !added) {
      return std::unexpected(added.error());
    }
  }
  // Without images there is no media/library.json in the zip at all.
  if (!content->images.empty()) {
    Json records = Json::array();
    // Records are copied, not moved: the loop below still needs each one's id and ext.
    for (const ExportImage& image : content->images) records.push_back(image.record);
    const Json library = {{"images", std::move(records)}, {"version", 1}};
    if (auto added = add_entry(file, "media/library.json", library.dump(2)); !added) {
      return std::unexpected(added.error());
    }
    for (ExportImage& image : content->images) {
      // An id "a1" with ext "png" gives "media/a1.png", the plain folder's naming, also when the
      // source kept the image sealed as "a1.bin".
      const std::string name = "media/" + get_text_field(image.record, "id") + "." +
                               get_text_field(image.record, "ext");
      if (auto added = add_entry(file, name, std::move(image.bytes)); !added) {
        return std::unexpected(added.error());
      }
    }
  }
  if (content->pdfs) {
    if (auto added = add_pdfs(file); !added) return std::unexpected(added.error());
  }
  const std::size_t count = file.count();
  // Anyone who gets the file can read it: only its owner may open it.
  if (auto finished = file.finish(0600); !finished) return std::unexpected(finished.error());
  return count;
}

}  // namespace

// "2024-05-01T10:20:30Z" becomes "2024-05-01102030". Dropping slashes and dots keeps the stamp
// from steering the file name into another folder.
std::string clean_stamp(std::string_view stamp) {
  constexpr std::size_t kMaxKept = 20;
  std::string kept;
  for (const char c : stamp) {
    // The limit counts characters kept, not characters read, so dropped ones use up none of it.
    if (kept.size() == kMaxKept) break;
    if ((c >= '0' && c <= '9') || c == '-') kept.push_back(c);
  }
  return kept;
}

std::string export_manifest(std::string_view kind, bool is_protected, const Json& extra,
                            std::int64_t created) {
  Json manifest = {{"created", created},
                   {"format", "ledgerwick-export"},
                   {"kind", kind},
                   {"protected", is_protected},
                   {"version", 1}};
  // Applied after the fixed keys, which is why an equal name replaces them. Anything but an
  // object, null included, adds nothing.
  if (extra.is_object()) {
    for (const auto& [key, value] : extra.items()) manifest[key] = value;
  }
  return manifest.dump(2);
}

std::string export_file_name(std::string_view kind, std::string_view stamp) {
  // Any other kind counts as a workspace, the same rule export_data uses. An empty cleaned stamp
  // leaves "Ledgerwick workspace .zip".
  const char* label = kind == "readable" ? "readable copy" : "workspace";
  return std::string("Ledgerwick ") + label + " " + clean_stamp(stamp) + ".zip";
}

std::expected<std::string, std::string> export_data(Platform& platform,
                                                    const fs::path& data_folder,
                                                    std::string_view kind, bool pdfs,
                                                    bool backups, std::string_view stamp) {
  // An unknown kind falls on the workspace side and so needs the admin right, not just the export
  // right.
  const bool readable = kind == "readable";
  if (auto allowed = require_folder_right(data_folder,
                                          readable ? FolderNeed::ExportData : FolderNeed::Admin);
      !allowed) {
    return std::unexpected(allowed.error());
  }
  const std::string name = export_file_name(kind, stamp);
  std::expected<std::size_t, std::string> written;
  fs::path final_path;
  {
    // The inner block ends the file's life before the result is looked at, so after a failure the
    // temporary zip is already gone when the error is returned.
    ExportFile file(data_folder, name);
    written = readable ? write_readable(platform, file, pdfs)
                       : write_workspace(platform, file, pdfs, backups);
    final_path = file.final_path();
  }
  if (!written) return std::unexpected(written.error());

  // A readable copy never holds backups, so the log says false whatever the caller passed.
  const Json detail = {{"backups", readable ? false : backups}, {"files", *written}, {"pdfs", pdfs}};
  append_activity_if_signed_in(platform, data_folder,
                               readable ? "export.readable" : "export.workspace", name, detail);
  // The zip is saved whether or not a file manager can show it.
  (void)platform.open_path(final_path, /*reveal=*/true);
  return name;
}

CommandResult export_data_command(Platform& platform, std::string_view kind, bool pdfs,
                                  bool backups, std::string_view stamp) {
  auto name = export_data(platform, resolve_data_folder(platform), kind, pdfs, backups, stamp);
  if (!name) return std::unexpected(std::move(name.error()));
  return Reply::of_json(std::move(*name));
}

}  // namespace lw
