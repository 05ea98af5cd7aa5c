// Where the extras are and what they offer: the extras folder, the memory figures behind
// the AI, and the command extras_status.
#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "main/command.h"
#include "main/platform.h"

namespace lw {

using Json = nlohmann::json;

inline constexpr std::string_view kExtrasFolderName = "extras";

// The extras folder, found afresh: "extras" beside the application when its
// "extras.json" exists as a file (links followed), else "extras" in the default data
// folder (whether or not anything is installed there). Never fails.
std::filesystem::path extras_folder(Platform& platform);

// Physical and available memory in MiB; 0 for a figure that cannot be read.
MemoryInfo probe_memory(Platform& platform);

// The state of `folder` (read_extras_state) completed with `ai` and, when `ai` is true,
// `aiMemory` {enough, freeMb, needMb, totalMb}. Never fails.
Json extras_status_of(const std::filesystem::path& folder, Platform& platform);

// The command: extras_status_of the extras folder. Never fails.
CommandResult extras_status(Platform& platform);

}  // namespace lw
