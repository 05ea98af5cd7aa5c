#include "vault/activity_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "main/beneath.h"
#include "main/data_folder.h"
#include "main/file_errors.h"
#include "main/file_read.h"
#include "main/helpers.h"
#include "main/json_reader.h"
#include "vault/base64.h"
#include "vault/crypto.h"
#include "vault/folder_lock.h"
#include "vault/protection.h"
#include "vault/session_binding.h"
#include "vault/vault_document.h"

namespace lw {
namespace fs = std::filesystem;
namespace {

const std::string kNoPrevious(64, '0');
constexpr std::size_t kTailWindow = 65536;
constexpr std::size_t kMaxActionBytes = 40;
constexpr std::size_t kMaxTargetBytes = 200;
constexpr std::size_t kMaxDetailBytes = 2000;
constexpr std::uint64_t kLastSeq = std::numeric_limits<std::uint64_t>::max();

std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// The lines of a log text: a "\n" ends a line and a "\r" right before it is dropped; text
// after the last "\n" is a last line of its own.
std::vector<std::string_view> split_log_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The `seq` member of a line when the line is an object whose `seq` is an unsigned integer.
std::optional<std::uint64_t> line_seq(const Json& line) {
  if (!line.is_object()) return std::nullopt;
  const auto seq = line.find("seq");
  if (seq == line.end() || !seq->is_number_unsigned()) return std::nullopt;
  return seq->get<std::uint64_t>();
}

// Where the next line joins the chain.
struct ChainEnd {
  std::string prev = kNoPrevious;
  std::uint64_t seq = 1;
  bool needs_line_break = false;  // the file ends inside a line (a torn write)
};

// Bytes [from, from + size) of an open file, or nothing when they cannot be read.
std::optional<std::string> read_range(int fd, off_t from, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes.data() + done, size - done,
                              from + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

// The chain's end from the last non-blank line in the last 64 KiB of the log: a line that
// begins before that window counts as the part of it inside the window. A missing or
// unreadable log starts a new chain.
ChainEnd find_chain_end(const fs::path& log) {
  ChainEnd end;
  const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return end;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    ::close(fd);
    return end;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  const std::size_t from = size > kTailWindow ? size - kTailWindow : 0;
  const auto tail = read_range(fd, static_cast<off_t>(from), size - from);
  ::close(fd);
  if (!tail) return end;
  end.needs_line_break = tail->back() != '\n';
  const std::vector<std::string_view> lines = split_log_lines(*tail);
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (is_blank(lines[i])) continue;
    end.prev = hash_sha256_hex(lines[i]);
    const auto seq = line_seq(read_json(lines[i]).value_or(Json()));
    // After the largest number (which the check reports as out of order) the next entry
    // keeps that number rather than wrapping to 0.
    end.seq = !seq ? 1 : *seq == kLastSeq ? kLastSeq : *seq + 1;
    break;
  }
  return end;
}

std::string could_not_write_log(int error_number) {
  return "Could not write the log: " + system_reason(error_number);
}

bool exists_no_follow(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// Makes a new name in `folder` durable. Some file systems refuse; what readers see is the
// same either way, so a failure is not reported.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Appends `bytes` to the log file, creating the file and its folder when missing; a new
// folder or file is synced into its parent.
std::expected<void, std::string> append_to_file(const fs::path& log, std::string_view bytes) {
  const fs::path folder = log.parent_path();
  if (!exists_no_follow(folder)) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(could_not_write_log(error.value()));
    sync_folder(folder.parent_path());
  }
  const bool new_file = !exists_no_follow(log);
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return std::unexpected(could_not_write_log(errno));
  if (const int failure = write_all_to(fd, bytes); failure != 0) {
    ::close(fd);
    return std::unexpected(could_not_write_log(failure));
  }
  // An entry that says what happened should still be there after a power cut.
  const int synced = ::fdatasync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && synced == 0) return std::unexpected(could_not_write_log(errno));
  if (synced != 0) return std::unexpected(could_not_write_log(synced));
  if (new_file) sync_folder(folder);
  return {};
}

// The entry inside a line's box, opened with the audit key or a retired one: an object,
// with null read as an empty one.
std::optional<Json> open_entry(const Json& line, const SessionKeys& keys) {
  if (!line.is_object()) return std::nullopt;
  const auto box_text = line.find("box");
  if (box_text == line.end() || !box_text->is_string()) return std::nullopt;
  const auto box = decode_base64(box_text->get_ref<const std::string&>());
  if (!box) return std::nullopt;
  std::vector<const BoxKeyPair*> candidates;
  if (keys.audit_key) candidates.push_back(&*keys.audit_key);
  for (const BoxKeyPair& retired : keys.retired_audit_keys) candidates.push_back(&retired);
  for (const BoxKeyPair* key : candidates) {
    const auto opened = open_sealed_box(*key, byte_span(*box));
    if (!opened) continue;
    // Read with the same depth cap as every other JSON: anyone holding the public audit key
    // can seal an entry, and the reply that carries it is written recursively.
    auto entry = read_json(opened->view());
    if (!entry) return std::nullopt;
    if (entry->is_null()) *entry = Json::object();
    if (entry->is_object()) return std::move(*entry);
    return std::nullopt;
  }
  return std::nullopt;
}

bool is_valid_action(std::string_view action) {
  if (action.empty() || action.size() > kMaxActionBytes) return false;
  for (const char c : action) {
    if (!((c >= 'a' && c <= 'z') || c == '.' || c == '-')) return false;
  }
  return true;
}

}  // namespace

fs::path locate_audit_log(const fs::path& data_folder) { return data_folder / "log" / "audit.log"; }

std::expected<void, std::string> append_audit(Platform& platform, const fs::path& data_folder,
                                              const Json& user, std::string_view action,
                                              std::string_view target, const Json& detail,
                                              const PublicKey* trusted_admin) {
  const auto vault = read_vault(data_folder);
  if (!vault) return std::unexpected(vault.error());
  // With a session, only a vault its trusted admin key signed names the audit key.
  if (trusted_admin != nullptr) {
    if (auto trusted = verify_vault_signature(*vault, *trusted_admin); !trusted) {
      return std::unexpected(trusted.error());
    }
  }
  const Json* audit_text = nullptr;
  if (const auto pub = vault->find("public"); pub != vault->end() && pub->is_object()) {
    if (const auto audit = pub->find("audit"); audit != pub->end() && audit->is_string()) {
      audit_text = &*audit;
    }
  }
  const auto audit_key =
      public_key_from_base64(audit_text ? audit_text->get_ref<const std::string&>() : "");
  if (!audit_key) return std::unexpected(audit_key.error());

  const Json entry{{"action", action},
                   {"detail", detail},
                   {"t", platform.unix_time()},
                   {"target", target},
                   {"user", user}};
  const std::string entry_text = compact(entry);
  auto box = seal_key(platform, *audit_key, byte_span(entry_text));
  if (!box) return std::unexpected(box.error());

  // Another process appending to the same log holds the same lock, so two appends never
  // read the same chain end; within this process the lock orders threads the same way.
  auto folder_lock = FolderLock::acquire(data_folder);
  if (!folder_lock) return std::unexpected(folder_lock.error());
  const fs::path log = locate_audit_log(data_folder);
  const ChainEnd end = find_chain_end(log);
  const std::string line =
      compact(Json{{"box", std::move(*box)}, {"prev", end.prev}, {"seq", end.seq}});
  // A line the next append could not see whole would be chained to as a cut-off line.
  if (line.size() + 1 > kTailWindow) {
    return std::unexpected(std::string("The log entry is too long to be written."));
  }
  std::string bytes = end.needs_line_break ? "\n" : "";
  bytes += line;
  bytes += '\n';
  return append_to_file(log, bytes);
}

void append_activity(Platform& platform, const fs::path& data_folder,
                     const SignedInSession& session, std::string_view action,
                     std::string_view target, const Json& detail) {
  (void)append_audit(platform, data_folder, build_user_brief(session), action, target, detail,
                     &session.keys.trusted_admin_key);
}

void append_activity_if_signed_in(Platform& platform, const fs::path& data_folder,
                                  std::string_view action, std::string_view target,
                                  const Json& detail) {
  SessionLock lock = lock_session();
  if (lock.session() == nullptr) return;
  if (auto session = require_bound_session(lock, data_folder)) {
    append_activity(platform, data_folder, **session, action, target, detail);
  }
}

Json check_activity_log(std::string_view log_bytes, const SessionKeys& keys) {
  Json entries = Json::array();
  Json problems = Json::array();
  std::uint64_t last = 0;
  std::string expected_prev = kNoPrevious;
  std::uint64_t number = 0;
  for (const std::string_view text : split_log_lines(log_bytes)) {
    ++number;
    if (is_blank(text)) continue;
    const Json line = read_json(text).value_or(Json(Json::value_t::discarded));
    if (line.is_discarded()) {
      problems.push_back({{"line", number}, {"problem", "This line is damaged."}});
      expected_prev = hash_sha256_hex(text);
      ++last;
      continue;
    }
    const std::uint64_t seq = line_seq(line).value_or(0);
    const std::uint64_t wanted = last + 1;
    // The largest number has no next one: such a line is out of order itself, so the
    // numbers after it can never wrap to 0 and pass.
    if (seq == kLastSeq) {
      problems.push_back(
          {{"line", number}, {"problem", "Entries are out of order."}, {"seq", seq}});
    } else if (seq == wanted) {
      if (get_text_field(line, "prev") != expected_prev) {
        problems.push_back({{"line", number},
                            {"problem", "The entry before this one was changed."},
                            {"seq", seq}});
      }
    } else if (seq < wanted) {
      problems.push_back(
          {{"line", number}, {"problem", "Entries are out of order."}, {"seq", seq}});
    } else {
      problems.push_back({{"line", number},
                          {"problem", "Entries " + std::to_string(wanted) + " to " +
                                          std::to_string(seq - 1) + " are missing."},
                          {"seq", seq}});
    }
    expected_prev = hash_sha256_hex(text);
    if (auto entry = open_entry(line, keys)) {
      (*entry)["seq"] = seq;
      entries.push_back(std::move(*entry));
    } else {
      problems.push_back(
          {{"line", number}, {"problem", "This entry can't be read."}, {"seq", seq}});
    }
    if (seq != kLastSeq) last = seq;
  }
  const bool ok = problems.empty();
  return Json{{"entries", std::move(entries)}, {"ok", ok}, {"problems", std::move(problems)}};
}

std::expected<Json, std::string> read_activity_log(const fs::path& data_folder,
                                                   const SignedInSession& session) {
  if (!session.keys.audit_key) {
    return std::unexpected(std::string("Only an admin can read the activity log."));
  }
  const fs::path log = locate_audit_log(data_folder);
  auto bytes = read_whole_file(log);
  if (!bytes) {
    if (bytes.error() != ENOENT) return std::unexpected(could_not_read(log, bytes.error()));
    bytes = std::string();
  }
  return check_activity_log(*bytes, session.keys);
}

std::expected<Json, std::string> vault_log(const fs::path& data_folder) {
  SessionLock lock = lock_session();
  auto session = require_bound_session(lock, data_folder);
  if (!session) return std::unexpected(session.error());
  return read_activity_log(data_folder, **session);
}

std::expected<void, std::string> log_event(Platform& platform, const fs::path& data_folder,
                                           std::string_view action, std::string_view target,
                                           const Json& detail) {
  if (!is_protected(data_folder)) return {};
  // Checked before the lock: a page flooding bad entries never holds up other commands.
  if (!is_valid_action(action) || target.size() > kMaxTargetBytes ||
      compact(detail).size() > kMaxDetailBytes) {
    return std::unexpected(std::string("Invalid log entry."));
  }
  SessionLock lock = lock_session();
  auto session = require_bound_session(lock, data_folder);
  if (!session) return std::unexpected(session.error());
  append_activity(platform, data_folder, **session, action, target, detail);
  return {};
}

CommandResult log_event_command(Platform& platform, std::string_view action,
                                std::string_view target, const Json& detail) {
  auto logged = log_event(platform, resolve_data_folder(platform), action, target, detail);
  if (!logged) return std::unexpected(logged.error());
  return Reply::null();
}

CommandResult vault_log_command(Platform& platform) {
  auto reply = vault_log(resolve_data_folder(platform));
  if (!reply) return std::unexpected(reply.error());
  return Reply::of_json(std::move(*reply));
}

ActivityLogInstallation::ActivityLogInstallation(Platform& platform)
    : previous_(set_activity_writer(
          [&platform](const fs::path& data_folder, const Json& user, std::string_view action,
                      std::string_view target, const Json& detail,
                      const PublicKey* trusted_admin) {
            return append_audit(platform, data_folder, user, action, target, detail,
                                trusted_admin);
          })) {}

ActivityLogInstallation::~ActivityLogInstallation() { set_activity_writer(std::move(previous_)); }

}  // namespace lw
