// Installing an extras package: the zip is checked through its central directory, its
// files are streamed into "extras.installing", and that folder is swapped in for the
// installed extras through "extras.old", with the old extras put back when the swap fails.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "main/command.h"
#include "main/platform.h"

namespace lw {

// Ceilings on a package's real (inflated) content.
inline constexpr std::uint64_t kMaxExtrasFileBytes = std::uint64_t{2} << 30;   // 2 GiB
inline constexpr std::uint64_t kMaxExtrasTotalBytes = std::uint64_t{8} << 30;  // 8 GiB
inline constexpr std::uint64_t kMaxExtrasEntries = 8192;

// The file-system operations of the swap, so tests can make one of them fail.
struct ExtrasInstallFileSystem {
  // Renames `from` to `to`; the error of rename(2), or none.
  std::function<std::error_code(const std::filesystem::path& from,
                                const std::filesystem::path& to)>
      rename;
};

// The real file system.
ExtrasInstallFileSystem real_extras_file_system();

// Unpacks the package `zip` into `target` (its parent holds the staging and old folders).
// Nothing in `target` changes unless the whole package was staged. Installs run one at a
// time in the process. Fails with the installer's sentences ("This file is not a zip.",
// "The zip is damaged: …", "The zip has a file outside its folder, so it is not
// installed.", "A file in the zip is too large.", "This zip has no extras.json: it is not a
// Ledgerwick extras package.", "extras.json in the zip is not valid.", "extras.json in the
// zip is not from Ledgerwick.", "No place for the extras.", "Could not write the extras: …",
// "Could not replace the extras: …", "Could not install the extras: …"). On success gives
// the installed manifest's `name` (empty when it is not a string).
std::expected<std::string, std::string> install_extras_package(
    std::string_view zip, const std::filesystem::path& target,
    const ExtrasInstallFileSystem& file_system = real_extras_file_system());

// The command: the admin right in a protected data folder, the body as the package,
// installed into "extras" in the default data folder; answers that folder's extras status
// and logs "extras.install" with the package's name for a signed-in person.
CommandResult extras_install(Platform& platform, const CommandCall& call,
                             const ExtrasInstallFileSystem& file_system = real_extras_file_system());

}  // namespace lw
