// The extras package as the native side reads it: the manifest "extras.json", its
// `background` object (the AI background removal), and the state of an extras folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lw {

using Json = nlohmann::json;

inline constexpr std::string_view kExtrasManifestName = "extras.json";
inline constexpr std::string_view kExtrasFormat = "ledgerwick-extras";
// This system's key in a background's `native` object: the runtime library built for it.
inline constexpr std::string_view kExtrasNativeKey = "linux-x64";
// A manifest larger than this is not read (it is text naming a few files).
inline constexpr std::uint64_t kMaxManifestBytes = 16u << 20;

inline constexpr std::uint64_t kDefaultModelSize = 1024;
inline constexpr std::uint64_t kDefaultMemoryNeedMb = 6500;
inline constexpr std::array<float, 3> kDefaultMean = {0.485f, 0.456f, 0.406f};
inline constexpr std::array<float, 3> kDefaultStd = {0.229f, 0.224f, 0.225f};

// N, the side of the model's square picture: the background's `size` when it is a non-negative
// integer, else 1024. Never fails.
std::uint64_t background_size(const Json& background);

// The memory the model needs, in MiB: the background's `memoryMb` when it is an integer above
// zero, else 6500. Never fails.
std::uint64_t background_memory_mb(const Json& background);

// Three floats: when `value` is an array of exactly three elements, each element that is a
// number replaces the default at its position; anything else keeps all three defaults.
std::array<float, 3> read_float_triple(const Json& value, const std::array<float, 3>& defaults);

// The runtime library's relative path for this system: the background's `native` entry under
// kExtrasNativeKey; null when `native` is not an object or has no such entry.
const Json* background_native_entry(const Json& background);

// True when the background names a model (a non-empty string) and a runtime library for this
// system (a non-empty string). Files are not looked at.
bool ai_available(const Json& background);

// {dir, installed: false} when "extras.json" in `folder` is missing, unreadable, larger
// than kMaxManifestBytes or not JSON; {dir, error: "extras.json is not from Ledgerwick.",
// installed: false} when its `format` is not "ledgerwick-extras"; else {dir, installed:
// true, manifest}. Never fails.
Json read_extras_state(const std::filesystem::path& folder);

// Parses manifest text as the state and the installer read it: the JSON value, or nothing
// when the text is not JSON.
std::optional<Json> parse_manifest(std::string_view text);

// True when the manifest's `format` is exactly "ledgerwick-extras".
bool is_extras_manifest(const Json& manifest);

}  // namespace lw
