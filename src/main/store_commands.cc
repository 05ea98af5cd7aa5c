#include "main/store_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "main/atomic_write.h"
#include "main/beneath.h"
#include "main/data_folder.h"
#include "main/file_errors.h"
#include "main/headers.h"
#include "main/record_ids.h"
#include "main/new_file.h"
#include "main/pdf_commands.h"
#include "main/unicode_text.h"
#include "main/file_read.h"
#include "vault/folder_lock.h"
#include "vault/protected_store.h"
#include "vault/protection.h"
#include "vault/session_binding.h"
#include "vault/signed_in_session.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWorkspaceFile = "invoices.json";

// The largest workspace file that is read: 256 MiB.
constexpr std::size_t kMaxWorkspaceBytes = std::size_t{256} << 20;

// True when anything, even a dangling link, has this name under the data folder, or the way
// to it cannot be followed safely.
bool name_taken(const fs::path& data_folder, const fs::path& path) {
  auto kind = kind_beneath(data_folder, path);
  return !kind || *kind != fs::file_type::not_found;
}


// Every ASCII digit and "-" of the page's day, uncut, for the daily copy's name.
std::string day_for_file_name(std::string_view day) {
  std::string kept;
  for (char c : day) {
    if ((c >= '0' && c <= '9') || c == '-') kept += c;
  }
  return kept;
}

// Keeps the workspace file as it was before the first save of `day`. Best effort: a
// failure here must never stop the save itself.
void keep_first_state_of_day(const fs::path& data_folder, std::string_view day) {
  const fs::path current = data_folder / kWorkspaceFile;
  if (!name_taken(data_folder, current)) return;
  const std::string kept_day = day_for_file_name(day);
  if (kept_day.empty()) return;
  const fs::path backups = data_folder / "backups";
  const fs::path copy = backups / ("invoices-" + kept_day + ".json");
  if (name_taken(data_folder, copy)) return;
  if (!open_folder_beneath(data_folder, backups, /*create=*/true)) return;
  auto content = read_file_beneath(data_folder, current, kMaxWorkspaceBytes);
  if (!content) return;
  (void)add_new_file_beneath(data_folder, copy, *content);  // never replaces the day's first copy
}

bool ends_with_pdf(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return tail == ".pdf";
}

}  // namespace

CommandResult load_data(Platform& platform) {
  const fs::path folder = resolve_data_folder(platform);
  if (is_protected(folder)) return load_protected_data(folder);
  if (auto plain = refuse_plain_while_signed_in(); !plain) return std::unexpected(plain.error());
  const fs::path file = folder / kWorkspaceFile;
  auto kind = kind_beneath(folder, file);
  if (kind && *kind == fs::file_type::not_found) return Reply::of_json("");
  auto content = read_file_beneath(folder, file, kMaxWorkspaceBytes);
  if (!content) return std::unexpected(could_not_read(file, content.error()));
  if (!is_valid_utf8(*content)) return std::unexpected(could_not_read(file, EILSEQ));
  return Reply::of_json(std::move(*content));
}

CommandResult save_data(Platform& platform, std::string_view json, std::string_view day) {
  const fs::path folder = resolve_data_folder(platform);
  if (is_protected(folder)) return save_protected_data(platform, folder, json, day);
  if (auto plain = refuse_plain_while_signed_in(); !plain) return std::unexpected(plain.error());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(could_not_create(folder, ec));
  auto folder_lock = FolderLock::acquire(folder);
  if (!folder_lock) return std::unexpected(folder_lock.error());
  // The text is stored as it comes, but never with two records under one id.
  if (auto repeated = repeated_record_id_in_text(json)) return std::unexpected(*repeated);
  keep_first_state_of_day(folder, day);
  if (auto written = atomic_write(folder / kWorkspaceFile, json, TempName::AppendTmp); !written) {
    return std::unexpected(written.error());
  }
  return Reply::null();
}

CommandResult save_data_body(Platform& platform, const CommandCall& call) {
  // The JSON arguments could only carry UTF-8; a body must not store anything else, or the
  // next load refuses the file.
  if (!is_valid_utf8(call.body)) return std::unexpected("The data to save is not valid.");
  return save_data(platform, call.body, read_text_header(call, "x-day").value_or(""));
}

CommandResult data_path(Platform& platform) {
  return Reply::of_json(path_text(resolve_data_folder(platform) / kWorkspaceFile));
}

CommandResult open_mail(Platform& platform, std::string_view url) {
  if (!url.starts_with("mailto:")) return std::unexpected("Only mailto: links can be opened.");
  if (auto opened = platform.open_uri(std::string(url)); !opened) {
    return std::unexpected("Could not open the mail app: " + opened.error());
  }
  return Reply::null();
}

CommandResult show_data_folder(Platform& platform) {
  const fs::path folder = resolve_data_folder(platform);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(could_not_create(folder, ec));
  if (auto opened = platform.open_path(folder, false); !opened) {
    return std::unexpected(opened.error());
  }
  return Reply::null();
}

CommandResult add_pdf(Platform& platform, const CommandCall& call) {
  const fs::path data_folder = resolve_data_folder(platform);
  if (auto allowed = require_folder_right(data_folder, FolderNeed::Admin); !allowed) {
    return std::unexpected(allowed.error());
  }

  // The cleaning turns separators into spaces and trims dots, so the name can never climb
  // out of the PDF folder; the folder itself is one of two fixed names.
  const std::string name = sanitize_file_name(read_text_header(call, "x-file-name").value_or(""));
  const std::string folder_name = pdf_folder_name(read_text_header(call, "x-folder"));
  if (!ends_with_pdf(name)) {
    return std::unexpected("Only PDFs are added to the " + folder_name + " folder.");
  }
  const fs::path folder = data_folder / folder_name;
  const fs::path target = folder / name;
  auto kind = kind_beneath(data_folder, target);
  if (kind && *kind != fs::file_type::not_found) return Reply::of_json(false);

  if (auto made = open_folder_beneath(data_folder, folder, /*create=*/true); !made) {
    return std::unexpected(could_not_create(folder, made.error()));
  }
  auto body = require_raw_body(call);
  if (!body) return std::unexpected(body.error());

  auto added = add_new_file_beneath(data_folder, target, *body);
  if (!added) return std::unexpected(could_not_write(target, added.error()));
  return Reply::of_json(*added);
}

}  // namespace lw
