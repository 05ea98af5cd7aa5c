// The user's own templates: one zip per template in the data folder's "templates" folder,
// with a dated backup of the first state of each day before a file is replaced or removed.
// In a protected folder the commands keep each template sealed instead
// (vault/protected_template_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "main/command.h"
#include "main/platform.h"

namespace lw {

// The largest template zip that is stored: 50 MiB.
inline constexpr std::size_t kMaxTemplateZipBytes = 52428800;
// The most entries a stored template zip lists, and the most its files may unpack to: a
// template past them is slow to open at every start (the page reads the same caps).
inline constexpr std::uint64_t kMaxTemplateEntries = 5000;
inline constexpr std::uint64_t kMaxTemplateUnpackedBytes = kMaxTemplateZipBytes;

// The data folder's "templates" folder. Never fails.
std::filesystem::path templates_folder(const std::filesystem::path& data_folder);

// True for 1 to 80 ASCII letters, digits, "-" and "_": the only ids that name a file.
bool is_valid_template_id(std::string_view id);

// The ids of the regular files of the templates folder named "<valid id>" + `extension`
// (exactly so; never a folder or a link), sorted by bytes. An absent folder is an empty
// list. Fails with "Could not read " + folder + ": " + reason, or the reason alone while
// listing.
std::expected<std::vector<std::string>, std::string> list_template_files(
    const std::filesystem::path& data_folder, std::string_view extension);

// The ids of the stored templates, sorted by bytes. A plain folder lists the names
// `read_template` can open (list_template_files of ".zip") and fails as
// list_template_files; a protected one answers list_templates_protected.
std::expected<std::vector<std::string>, std::string> list_templates(
    const std::filesystem::path& data_folder);

// The zip bytes of template `id`. Fails with "Invalid template id." (before any disk access)
// or "Could not read " + path + ": " + reason; a protected folder answers
// read_template_protected.
std::expected<std::string, std::string> read_template(const std::filesystem::path& data_folder,
                                                      std::string_view id);

// Checks a template upload in order, before any disk access: the id ("Invalid template id."),
// the size ("The template is larger than 50 MB."), the "PK" start ("That is not a zip
// file."), then, from a central directory libzip can read, the entry count ("The zip holds
// too many files to be a template.") and the declared unpacked total ("The files in the zip
// are too large once unpacked."). Returns nothing when all pass.
std::expected<void, std::string> check_template_upload(std::string_view id,
                                                       std::string_view zip);

// Stores `zip` as template `id`: the day's first state is backed up, the new bytes go to
// "<id>.zip.tmp" and are renamed over "<id>.zip". Fails with the upload checks' sentences,
// "Could not create " / "Could not write " + path + ": " + reason; the old file then stays.
// After the upload checks, a protected folder answers save_template_protected.
std::expected<void, std::string> save_template(Platform& platform,
                                               const std::filesystem::path& data_folder,
                                               std::string_view id, std::string_view zip,
                                               std::string_view day);

// Removes template `id` after backing up the day's first state; a missing file is no error.
// Fails with "Invalid template id." or "Could not delete " + path + ": " + reason. After the
// id check, a protected folder answers delete_template_protected.
std::expected<void, std::string> delete_template(Platform& platform,
                                                 const std::filesystem::path& data_folder,
                                                 std::string_view id, std::string_view day);

// Copies `source` (template `id`'s file) to "backups/templates/<id>-<day>.zip" unless that
// day's copy exists; the day keeps only its digits and "-", and an empty day or a missing
// source does nothing. Every failure is ignored.
void backup_template(const std::filesystem::path& data_folder,
                     const std::filesystem::path& source, std::string_view id,
                     std::string_view day);

// Copies the regular file `source` to `target`, both under the data folder, when `source`
// exists and nothing has the name `target` yet (its folder is made); a link is never
// followed and a file above `limit` bytes is not copied. Every failure is ignored.
void keep_first_copy(const std::filesystem::path& data_folder,
                     const std::filesystem::path& source, const std::filesystem::path& target,
                     std::size_t limit);

// The commands. Each finds the data folder afresh, and only after every check that needs
// no disk has passed.

// list_templates: the ids as a JSON list; fails as `list_templates` above.
CommandResult list_templates(Platform& platform);

// read_template: the zip as bytes; "Invalid template id." before the data folder is looked
// for, else fails as `read_template` above.
CommandResult read_template(Platform& platform, std::string_view id);

// save_template: header x-template-id (absent: empty) and its check, the raw body ("Expected
// file contents."), size and zip checks, header x-day, then the store; answers null.
CommandResult save_template(Platform& platform, const CommandCall& call);

// delete_template: the id check, then the removal; answers null.
CommandResult delete_template(Platform& platform, std::string_view id, std::string_view day);

}  // namespace lw
