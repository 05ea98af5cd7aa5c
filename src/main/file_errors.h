// The common one-sentence messages of failed file operations.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace lw {

// The path as UTF-8 text for a message; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The operating system's text for an error number ("No such file or directory").
std::string system_reason(int error_number);

// "Could not create <folder>: <reason>".
std::string could_not_create(const std::filesystem::path& folder, const std::error_code& error);
// "Could not write <file>: <reason>".
std::string could_not_write(const std::filesystem::path& file, const std::error_code& error);
// "Could not read <file>: <reason>".
std::string could_not_read(const std::filesystem::path& file, const std::error_code& error);

// The same messages from an error number (errno).
std::string could_not_create(const std::filesystem::path& folder, int error_number);
std::string could_not_write(const std::filesystem::path& file, int error_number);
std::string could_not_read(const std::filesystem::path& file, int error_number);

}  // namespace lw
