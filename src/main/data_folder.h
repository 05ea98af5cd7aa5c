// The three folders the app works with: the application folder, the default data folder
// (fixed once per process) and the data folder (found afresh for every command).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "main/platform.h"

namespace lw {

// The name of the pointer file that moves the data folder elsewhere.
inline constexpr const char* kDataLocationFile = "data-location.txt";

// The folder that holds the executable; "." when its path is unknown. Never fails.
std::filesystem::path locate_app_folder(Platform& platform);

// Works the default data folder out without caching: the application folder when a file
// can be created in it, else <home>/Documents/Ledgerwick (created, failures ignored).
std::filesystem::path find_default_data_folder(Platform& platform);

// The default data folder, worked out by the first call in the process (concurrent first
// callers wait for that one result); later calls give the same folder. Never fails.
std::filesystem::path default_data_folder(Platform& platform);

// Drops the cached default data folder so the next call works it out again (tests only).
void forget_default_data_folder();

// The folder a pointer file's text names: valid UTF-8 that still says something once white
// space and then double quotes are cut from its ends; nothing otherwise.
std::optional<std::filesystem::path> data_location_from_text(std::string_view text);

// The folder "data-location.txt" names, read from the application folder and then the
// default data folder; the default data folder when neither names one. Creates nothing.
std::filesystem::path resolve_data_folder(Platform& platform);

}  // namespace lw
