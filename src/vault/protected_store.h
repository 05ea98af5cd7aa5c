// The workspace commands of a protected folder, as the store commands call them: loading
// what the signed-in person may see, and saving under their rights with its activity entry.
// Both take the session lock for the whole command and answer "locked: sign in first." when
// nobody is signed in to this folder (a session bound elsewhere is dropped); the save also
// holds the folder lock.
#pragma once

#include <filesystem>
#include <string_view>

#include "main/command.h"
#include "main/platform.h"

namespace lw {

// `load_data` in a protected folder: the merged workspace the signed-in person may see, as
// a JSON text. Fails with "locked: sign in first." or as assemble_visible_workspace.
CommandResult load_protected_data(const std::filesystem::path& data_folder);

// `save_data` in a protected folder: the SaveDataReply of save_protected_workspace, with
// the activity entry "data.save" (the reply as its detail) whenever a list is not empty.
// Fails with "locked: sign in first." or as save_protected_workspace.
CommandResult save_protected_data(Platform& platform, const std::filesystem::path& data_folder,
                                  std::string_view workspace_text, std::string_view day);

}  // namespace lw
