// Replacing a file in one step, so a reader sees the old file or the whole new one.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lw {

// How the temporary file beside the target is named.
enum class TempName {
  ReplaceExtension,  // "vault.json" -> "vault.tmp", "a.b.c" -> "a.b.tmp", "notes" -> "notes.tmp"
  AppendTmp,         // "invoices.json" -> "invoices.json.tmp"
  Unique,            // a short name of our own, ".ledgerwick-<pid>-<n>.tmp", whatever the target
};

// The temporary path through which `target` is written (for Unique: the target's own path,
// since the name is only chosen when the file is created).
std::filesystem::path temporary_path(const std::filesystem::path& target, TempName naming);

// Which file a failed write of the temporary file names in its message.
enum class FailureNames {
  Temporary,  // the temporary file that could not be written
  Target,     // the file the user asked for (files saved for the user: PDFs, exports)
};

// Writes `bytes` to `target`: creates missing parent folders, writes and flushes a temporary
// file beside it, renames it over the target and flushes the folder. The temporary file is
// always newly created (O_EXCL); a stale one at a fixed name is removed first, so a link or
// hard link planted there is never written through. Fails with "Could not create <folder>:
// ...", "Could not write <temporary>: ..." (<target> with FailureNames::Target) or, when the
// rename fails, "Could not write <target>: ..."; a fixed-name temporary file may then stay
// behind.
std::expected<void, std::string> atomic_write(const std::filesystem::path& target,
                                              std::string_view bytes,
                                              TempName naming = TempName::ReplaceExtension,
                                              FailureNames names = FailureNames::Temporary);

// The same, reaching `target` beneath `root` (the data folder) without following a link
// below it: a planted link on the way fails with "Could not create <folder>: ...".
std::expected<void, std::string> atomic_write_beneath(const std::filesystem::path& root,
                                                      const std::filesystem::path& target,
                                                      std::string_view bytes,
                                                      TempName naming = TempName::ReplaceExtension,
                                                      FailureNames names = FailureNames::Temporary);

}  // namespace lw
