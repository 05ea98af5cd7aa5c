/*
 * Replaces a workspace with the contents of a zip so that a stop at any step can be undone. The
 * zip reader feeds StagingSink, which unpacks into a staging folder while the live files stay
 * untouched; after the vault is checked and the staged files are flushed, the session and media
 * locks are taken for the backup, the journal, the removal and the move. The journal marks the
 * span in which a stop means going back: roll_back_import handles failures within it, and
 * recover_interrupted_import handles a journal found later. Both rely on put_back, which copies
 * from the backup.
 */
#include "transfer/workspace_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "main/data_folder.h"
#include "main/file_errors.h"
#include "main/headers.h"
#include "main/new_file.h"
#include "transfer/export_data.h"
#include "transfer/export_walk.h"
#include "media/media_commands.h"
#include "media/media_paths.h"
#include "main/beneath.h"
#include "transfer/import_zip.h"
#include "vault/activity_log.h"
#include "vault/signed_in_session.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

// 64 shifted left by 20 is 67,108,864 bytes (64 MiB), the limit given when recovery reads a
// journal.
constexpr std::size_t kMaxJournalBytes = 64u << 20;
// The name put in the audit entry when no one was signed in as the import began.
constexpr const char* kNobodyName = "Someone in a folder without passwords";

// Returned by reference so that set_step_hook can assign to the one static object, which is built
// on first use.
std::function<void()>& step_hook() {
  static std::function<void()> hook;
  return hook;
}

// Calling an empty std::function throws, hence the test before the call.
void step_done() {
  if (step_hook()) step_hook()();
}

// Where an entry of the zip goes: written over what is there, added only where nothing is,
// or not at all.
enum class Placement { Write, KeepIfPresent, PassOver };

// The number of parts matters: "data/a.bin" is written, but "data/x/a.bin" is passed over. PDFs
// under "Invoices" or "Documents" match at any depth, so "Invoices/2024/a.pdf" is added if absent.
// "invoices.json" is passed over although list_workspace_files lists it, so an import removes the
// old one and brings no new one.
Placement placement_of(const std::string& path) {
  std::vector<std::string> parts;
  for (const auto& part : fs::path(path)) parts.push_back(part.string());
  if (path == "vault.json") return Placement::Write;
  if (parts.size() == 2) {
    const std::string& name = parts[1];
    if ((parts[0] == "log" && has_extension(name, "log")) ||
        (parts[0] == "data" && has_extension(name, "bin")) ||
        (parts[0] == "templates" && is_template_file(name, true)) ||
        (parts[0] == "media" && is_media_file(path))) {
      return Placement::Write;
    }
  }
  // A lone file named like one of these folders would stand in the folder's way.
  if (parts.size() >= 2 && parts[0] == "backups") return Placement::KeepIfPresent;
  if (parts.size() >= 2 && (parts[0] == "Invoices" || parts[0] == "Documents") &&
      has_extension(parts.back(), "pdf")) {
    return Placement::KeepIfPresent;
  }
  return Placement::PassOver;
}

// One entry unpacked into the staging folder.
struct StagedEntry {
  std::string path;    // its place in the data folder
  std::string staged;  // its name in the staging folder
  bool keep_if_present = false;
};

// Unpacks the entries that will be written into the staging folder, and keeps "vault.json".
class StagingSink : public EntrySink {
 public:
  // The descriptor is borrowed: the caller has to keep the staging folder open for as long as
  // entries are unpacked or flushed.
  StagingSink(int staging_fd, fs::path data_folder)
      : staging_fd_(staging_fd), data_folder_(std::move(data_folder)) {}

  std::expected<void, std::string> begin(const std::string& path, std::uint64_t) override {
    path_ = path;
    capturing_vault_ = path == "vault.json";
    // Starts from an empty text each time, so if the name came twice the last one would be
    // checked, which is also the one whose rename lands last in move_in.
    if (capturing_vault_) vault_.emplace();
    const Placement placement = placement_of(path);
    if (placement == Placement::PassOver) return {};
    // The staged name is the entry's index ("0", "1", ...), so the staging folder stays flat and
    // needs no subfolders, and names from the zip are not used in it.
    const std::string staged = std::to_string(entries_.size());
    auto fd = create_new_file_at(staging_fd_, staged, 0644);
    if (!fd) return std::unexpected(could_not_write(data_folder_ / path, fd.error()));
    fd_ = std::move(*fd);
    entries_.push_back({path, staged, placement == Placement::KeepIfPresent});
    return {};
  }

  std::expected<void, std::string> write(std::string_view piece) override {
    if (capturing_vault_) vault_->append(piece);
    // No open file means the entry is passed over; its bytes are dropped and success is answered
    // so that the reader goes on to the next entry.
    if (!fd_.valid()) return {};
    if (const int error = write_all_to(fd_.get(), piece); error != 0) {
      return std::unexpected(could_not_write(data_folder_ / path_, error));
    }
    return {};
  }

  std::expected<void, std::string> end() override {
    capturing_vault_ = false;
    if (fd_.valid()) {
      // Starts writing the file out now, so the flush of all of them at the end mostly
      // finds the work done; failures show there.
      (void)::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
      // Closing also readies the sink for the next entry: write() and end() take a valid
      // descriptor to mean that the current entry is staged.
      if (const int error = fd_.close(); error != 0) {
        return std::unexpected(could_not_write(data_folder_ / path_, error));
      }
    }
    return {};
  }

  // Flushes every staged file once, then the staging folder: after this the new files last
  // whatever happens to the old ones.
  std::expected<void, std::string> flush() const {
    for (const StagedEntry& entry : entries_) {
      // end() closed each file, so it is opened again here; fsync acts on the file, not on the
      // descriptor that wrote it.
      auto fd = open_beneath(staging_fd_, entry.staged, O_RDONLY, Links::NotFollowed);
      const int error = !fd ? fd.error() : ::fsync(fd->get()) != 0 ? errno : 0;
      if (error != 0) return std::unexpected(could_not_write(data_folder_ / entry.path, error));
    }
    if (::fsync(staging_fd_) != 0) {
      return std::unexpected(could_not_write(data_folder_ / kImportStagingName, errno));
    }
    return {};
  }

  const std::vector<StagedEntry>& entries() const { return entries_; }
  const std::optional<std::string>& vault() const { return vault_; }

 private:
  int staging_fd_;
  fs::path data_folder_;
  std::string path_;
  OwnedFd fd_;
  bool capturing_vault_ = false;
  std::optional<std::string> vault_;
  std::vector<StagedEntry> entries_;
};

// Errors are dropped because a leftover folder does no harm to the workspace; make_staging notices
// one when its mkdirat fails.
void remove_staging(const fs::path& data_folder) {
  std::error_code ignored;
  fs::remove_all(data_folder / kImportStagingName, ignored);
}

// A fresh, empty staging folder, opened.
std::expected<OwnedFd, std::string> make_staging(int root_fd, const fs::path& data_folder) {
  remove_staging(data_folder);
  const fs::path staging = data_folder / kImportStagingName;
  // mkdirat fails if the name still exists, so success proves that the folder is new and empty.
  // Mode 0700 keeps other users out of the unpacked files.
  if (::mkdirat(root_fd, kImportStagingName, 0700) != 0) {
    return std::unexpected(could_not_create(staging, errno));
  }
  auto fd = open_beneath(root_fd, kImportStagingName, O_RDONLY | O_DIRECTORY, Links::NotFollowed);
  if (!fd) return std::unexpected(could_not_create(staging, fd.error()));
  return std::move(*fd);
}

// The backup's name and file list are all that parse_journal reads back; the phase is recorded but
// does not change how recovery proceeds.
std::expected<void, int> write_journal(int root_fd, const WorkspaceBackup& backup,
                                       std::string_view phase) {
  const Json journal = {{"backup", backup.name}, {"files", backup.files}, {"phase", phase}};
  return replace_file_beneath(root_fd, kImportJournalName, journal.dump());
}

void remove_journal(int root_fd) {
  ::unlinkat(root_fd, kImportJournalName, 0);
  (void)::fsync(root_fd);
}

// Removes `relative` below `root_fd` without following a link on the way.
std::expected<void, int> remove_beneath(int root_fd, const fs::path& relative) {
  auto parent = open_beneath(root_fd, relative.parent_path(), O_RDONLY | O_DIRECTORY,
                             Links::NotFollowed);
  if (!parent) return std::unexpected(parent.error());
  // A file that is already gone counts as removed; a parent folder that cannot be opened is still
  // an error.
  if (::unlinkat(parent->get(), relative.filename().c_str(), 0) != 0 && errno != ENOENT) {
    return std::unexpected(errno);
  }
  return {};
}

// Removes the workspace files and copies back the recorded ones; the first failure to put
// a file back, if any.
std::optional<std::string> put_back(int root_fd, const fs::path& data_folder,
                                    const WorkspaceBackup& backup) {
  // Nothing is removed unless every recorded copy is there to take its place.
  for (const std::string& file : backup.files) {
    // O_NONBLOCK keeps the open from waiting if a pipe stands at that name; the fstat below then
    // refuses it.
    auto copy = open_beneath(root_fd, fs::path(backup.name) / file, O_RDONLY | O_NONBLOCK,
                             Links::NotFollowed);
    struct stat info {};
    if (!copy || ::fstat(copy->get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      // The reason is the open's own error if it failed, EISDIR for a folder, and EINVAL for
      // anything else that is not a regular file.
      return "could not put back " + file + ": " +
             system_reason(!copy ? copy.error() : S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
  }
  // The folder is listed afresh, so this clears old files not yet removed as well as new ones
  // already moved in, wherever the import stopped. Files outside that list, such as PDFs under
  // "Invoices", are left alone.
  for (const std::string& file : list_workspace_files(data_folder)) {
    (void)remove_beneath(root_fd, file);
  }
  std::optional<std::string> failure;
  // Copies rather than moves, so the backup stays whole and a restore that was cut short can be
  // run again. A failure does not end the loop: the remaining files are still put back, and the
  // first message is kept.
  for (const std::string& file : backup.files) {
    const fs::path from = fs::path(backup.name) / file;
    auto made = make_folders_beneath(root_fd, fs::path(file).parent_path());
    auto copied = made ? copy_file_beneath(root_fd, from, root_fd, file)
                       : std::expected<void, int>(std::unexpected(made.error()));
    if (!copied && !failure) {
      failure = "could not put back " + file + ": " + system_reason(copied.error());
    }
  }
  return failure;
}

std::string not_all_put_back(const WorkspaceBackup& backup, std::string_view failure) {
  return "The import failed and your data could not all be put back; it is in " + backup.name +
         ": " + std::string(failure);
}

// Splits the path and joins it again with "/", so "data/a.bin" passes when its parts are "data"
// and "a.bin". If the split rejects the path, or drops or changes anything in it, the answer is
// false.
bool is_safe_relative(const std::string& path) {
  const auto parts = safe_entry_path(path);
  if (!parts) return false;
  std::string joined;
  for (const std::string& part : *parts) joined += (joined.empty() ? "" : "/") + part;
  return joined == path;
}

// The recorded backup of a journal, or nothing when it is not one this app wrote.
std::optional<WorkspaceBackup> parse_journal(std::string_view text) {
  // With exceptions turned off, bad text gives a discarded value, which is not an object and so
  // fails the next test. Each key is checked with contains() first because reading a missing key
  // of a const object is undefined.
  const Json journal = Json::parse(text, nullptr, false);
  if (!journal.is_object() || !journal.contains("backup") || !journal["backup"].is_string() ||
      !journal.contains("files") || !journal["files"].is_array()) {
    return std::nullopt;
  }
  WorkspaceBackup backup;
  backup.name = journal["backup"].get<std::string>();
  // put_back reads from this folder, so a journal may name nothing outside the import backups.
  if (!backup.name.starts_with("backups/before-import-") || !is_safe_relative(backup.name)) {
    return std::nullopt;
  }
  // put_back writes to these paths, so one bad entry rejects the whole journal. An empty list is
  // accepted: it records a workspace that had no files, and restoring it only removes what the
  // import brought.
  for (const Json& file : journal["files"]) {
    if (!file.is_string() || !is_safe_relative(file.get<std::string>())) return std::nullopt;
    backup.files.push_back(file.get<std::string>());
  }
  return backup;
}

// Fills `vault` for the caller as well as judging it. Missing text and text that is not JSON get
// the same sentence.
std::expected<void, std::string> check_vault(const std::optional<std::string>& text, Json& vault) {
  if (text) vault = Json::parse(*text, nullptr, false);
  if (!text || vault.is_discarded()) {
    return std::unexpected(std::string("This is not an encrypted workspace: it has no vault.json."));
  }
  if (!vault.is_object() || !vault.contains("format") || vault["format"] != "ledgerwick-vault") {
    return std::unexpected(
        std::string("This is not an encrypted workspace: its vault.json is not from Ledgerwick."));
  }
  // `vault` is not const, so a missing "version" is inserted here as null, which is no integer and
  // is refused below. Only the integer 1 passes; 2 and 1.0 do not.
  const Json& version = vault["version"];
  if (!version.is_number_integer() || version != 1) {
    return std::unexpected(std::string("This workspace was exported by a newer version of Ledgerwick."));
  }
  return {};
}

// A person without a usable name becomes null instead of being left out, so positions match the
// vault's list: [{"name": "A"}, {}] gives ["A", null].
Json people_names(const Json& vault) {
  Json names = Json::array();
  if (!vault.contains("people") || !vault["people"].is_array()) return names;
  for (const Json& person : vault["people"]) {
    if (person.is_object() && person.contains("name") && person["name"].is_string()) {
      names.push_back(person["name"]);
    } else {
      names.push_back(nullptr);
    }
  }
  return names;
}

// Moves each staged entry into place by rename, then flushes each folder it moved into once;
// answers the number written.
std::expected<std::size_t, std::string> move_in(int root_fd, int staging_fd,
                                                const std::vector<StagedEntry>& entries) {
  std::size_t files = 0;
  // Each target folder is opened once and kept open until the end, so that it can be flushed after
  // the last rename into it. The key for "vault.json" is the empty path, the data folder itself.
  std::map<fs::path, OwnedFd> folders;
  for (const StagedEntry& entry : entries) {
    const fs::path target = entry.path;
    // Only the bare reason is given here, because roll_back_import sets it into its own sentence.
    const auto failed = [&](int error) {
      return std::unexpected("could not write " + entry.path + ": " + system_reason(error));
    };
    auto known = folders.find(target.parent_path());
    if (known == folders.end()) {
      if (auto made = make_folders_beneath(root_fd, target.parent_path()); !made) {
        return failed(made.error());
      }
      auto parent = open_beneath(root_fd, target.parent_path(), O_RDONLY | O_DIRECTORY,
                                 Links::NotFollowed);
      if (!parent) return failed(parent.error());
      known = folders.emplace(target.parent_path(), std::move(*parent)).first;
    }
    const int parent = known->second.get();
    if (entry.keep_if_present) {
      auto moved = move_unless_taken(staging_fd, entry.staged, parent, target.filename());
      if (!moved) return failed(moved.error());
      // Where the target name is taken, the staged file stays behind, is not counted, and goes
      // when the staging folder is removed.
      if (*moved) ++files;
    } else {
      // A rename replaces an existing target in one step, but works only within one filesystem,
      // which is why the staging folder lies inside the data folder.
      if (::renameat(staging_fd, entry.staged.c_str(), parent, target.filename().c_str()) != 0) {
        return failed(errno);
      }
      ++files;
    }
    step_done();
  }
  // The folders above them hold the entries of any folder made on the way.
  std::set<fs::path> above;
  for (const auto& [relative, fd] : folders) {
    if (::fsync(fd.get()) != 0) {
      return std::unexpected("could not write " + relative.generic_string() + ": " +
                             system_reason(errno));
    }
    // For "Invoices/2024" this visits "Invoices" and then the empty path, and adds those not
    // already flushed as target folders. The empty path itself has nothing above it, so the loop
    // does not run for it.
    for (fs::path up = relative; !up.empty();) {
      up = up.parent_path();
      if (!folders.contains(up)) above.insert(up);
    }
  }
  for (const fs::path& folder : above) sync_folder_beneath(root_fd, folder);
  return files;
}

}  // namespace

Json ImportResult::to_json() const {
  return Json{{"backup", backup}, {"files", files}, {"people", people}};
}

std::string roll_back_import(const fs::path& data_folder, const WorkspaceBackup& backup,
                             std::string_view failure) {
  auto root = open_folder(data_folder);
  // Returning here or just below leaves the journal and the staging folder in place, so the next
  // recovery tries again.
  if (!root) return not_all_put_back(backup, failure);
  if (auto problem = put_back(root->get(), data_folder, backup)) {
    return not_all_put_back(backup, failure);
  }
  (void)::syncfs(root->get());
  // The syncfs has to come first: were the journal gone before the restored files had reached the
  // disk, a crash could lose them with nothing left to ask for another restore. Staging goes last,
  // since a stop in between leaves only what recovery clears away.
  remove_journal(root->get());
  remove_staging(data_folder);
  return "The import failed and your data was put back: " + std::string(failure);
}

std::expected<void, std::string> recover_interrupted_import(const fs::path& data_folder) {
  auto root = open_folder(data_folder);
  if (!root) return {};
  auto text = read_beneath(root->get(), kImportJournalName, Links::NotFollowed, kMaxJournalBytes);
  if (!text) {
    // An import stopped before its journal was written lands here too, with the old workspace
    // files still in place. Any other read error means that a journal may exist, so nothing is
    // touched.
    if (text.error() == ENOENT) {
      // Stopped after the journal went: the import had finished, only its staging is left.
      remove_staging(data_folder);
      return {};
    }
    return std::unexpected(std::string(
        "An earlier import was interrupted and its journal is damaged, so nothing was changed."));
  }
  const auto backup = parse_journal(*text);
  if (!backup) {
    return std::unexpected(std::string(
        "An earlier import was interrupted and its journal is damaged, so nothing was changed."));
  }
  // On failure the journal stays, and each later import is refused here until putting back
  // succeeds or the journal is gone.
  if (auto problem = put_back(root->get(), data_folder, *backup)) {
    return std::unexpected(not_all_put_back(*backup, *problem));
  }
  (void)::syncfs(root->get());
  remove_journal(root->get());
  remove_staging(data_folder);
  return {};
}

std::expected<ImportResult, std::string> import_workspace(Platform& platform,
                                                          const fs::path& data_folder,
                                                          const CommandCall& call) {
  if (auto allowed = require_folder_right(data_folder, FolderNeed::Admin); !allowed) {
    return std::unexpected(allowed.error());
  }
  std::error_code error;
  fs::create_directories(data_folder, error);
  if (error) return std::unexpected(could_not_create(data_folder, error));
  // Must come before a new backup and journal: otherwise a half-replaced folder would be backed
  // up, and the new journal would overwrite the one that names the good backup.
  if (auto recovered = recover_interrupted_import(data_folder); !recovered) {
    return std::unexpected(recovered.error());
  }
  const std::string stamp = clean_stamp(read_text_header(call, "x-stamp").value_or(""));

  // Taken now because the session is wiped before the audit entry is written at the end. It stays
  // empty when no one is signed in.
  std::optional<Json> importer;
  {
    SessionLock lock = lock_session();
    if (const SignedInSession* session = lock.session()) importer = build_user_brief(*session);
  }
  {
    SessionLock lock = lock_session();
    if (const SignedInSession* session = lock.session()) {
      append_activity(platform, data_folder, *session, "import.workspace", "",
                      Json{{"stamp", stamp}});
    }
  }

  auto body = require_raw_body(call);
  if (!body) return std::unexpected(body.error());
  auto root = open_folder(data_folder);
  if (!root) return std::unexpected(could_not_create(data_folder, root.error()));
  auto staging = make_staging(root->get(), data_folder);
  if (!staging) return std::unexpected(staging.error());
  StagingSink sink(staging->get(), data_folder);
  Json vault;
  // A large zip reaches us as a file the host wrote as it arrived.
  auto checked = call.body_file ? read_zip_file_entries(call.body_file->get(), sink)
                                : read_zip_entries(*body, sink);
  if (checked) checked = check_vault(sink.vault(), vault);
  if (checked) checked = sink.flush();
  if (!checked) {
    // Closes the staging folder before it is deleted. The sink still holds the old descriptor
    // number and must not be used for files after this.
    staging = OwnedFd();
    remove_staging(data_folder);
    return std::unexpected(checked.error());
  }

  ImportResult result;
  result.people = people_names(vault);
  {
    // No sign-in, protected save or media change meets a half-replaced folder.
    SessionLock lock = lock_session();
    std::unique_lock<std::mutex> media = media_lock();

    // Taken only now, under both locks, so that changes saved while the zip was being unpacked are
    // in the backup.
    auto backup = backup_workspace(platform, data_folder, stamp);
    if (!backup) {
      remove_staging(data_folder);
      return std::unexpected(backup.error());
    }
    result.backup = backup->name;
    // The backup's copies were each flushed as they were made, the staged files above;
    // what is left are the entries of the folders the backup made.
    sync_folder_beneath(root->get(), backup->name);
    sync_folder_beneath(root->get(), "backups");
    sync_folder_beneath(root->get(), "");
    // No old file may be removed before this is on disk, since it is what tells a later start
    // which files to put back. If it cannot be written, the workspace is still whole and only
    // staging has to go.
    if (auto journal = write_journal(root->get(), *backup, "removing"); !journal) {
      remove_staging(data_folder);
      return std::unexpected("Could not write " + path_text(data_folder / kImportJournalName) +
                             ": " + system_reason(journal.error()));
    }
    step_done();

    // Without this step the import would merge: an old "data/x.bin" that the zip lacks would
    // remain beside the new files.
    for (const std::string& file : list_workspace_files(data_folder)) {
      if (auto removed = remove_beneath(root->get(), file); !removed) {
        return std::unexpected(roll_back_import(
            data_folder, *backup, "could not remove " + file + ": " + system_reason(removed.error())));
      }
      step_done();
    }
    // The old files are gone by now, so from here a failure needs the roll-back, not just the
    // removal of staging.
    if (auto journal = write_journal(root->get(), *backup, "writing"); !journal) {
      return std::unexpected(roll_back_import(
          data_folder, *backup,
          "could not write " + std::string(kImportJournalName) + ": " + system_reason(journal.error())));
    }
    step_done();
    auto files = move_in(root->get(), staging->get(), sink.entries());
    if (!files) return std::unexpected(roll_back_import(data_folder, *backup, files.error()));
    result.files = *files;

    // This completes the import: move_in has flushed the new files' folders, and a stop after this
    // line keeps the new workspace, while one before it brings the old one back.
    remove_journal(root->get());
    step_done();
    staging = OwnedFd();
    remove_staging(data_folder);

    // Takes the session out of the lock, which signs the user out, as it belongs to the vault just
    // replaced. The sign-out entry needs the session, so it is written before the wipe.
    std::optional<SignedInSession> signed_in = lock.take();
    if (signed_in) {
      append_activity(platform, data_folder, *signed_in, "signout", "", Json{{"reason", "import"}});
      wipe_session(signed_in);
    }
  }

  const Json user = importer ? *importer : Json{{"id", ""}, {"name", kNobodyName}};
  (void)append_audit(platform, data_folder, user, "import.workspace", "",
                     Json{{"backup", result.backup}, {"files", result.files}});
  return result;
}

CommandResult import_workspace_command(Platform& platform, const CommandCall& call) {
  auto result = import_workspace(platform, resolve_data_folder(platform), call);
  if (!result) return std::unexpected(std::move(result.error()));
  return Reply::of_json(result->to_json());
}

namespace import_testing {
// No lock guards the hook, so set it while no import is running.
void set_step_hook(std::function<void()> hook) { step_hook() = std::move(hook); }
}  // namespace import_testing

}  // namespace lw
