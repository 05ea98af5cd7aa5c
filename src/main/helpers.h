// Small stateless helpers that every native part uses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lw {

using Json = nlohmann::json;

// The string member `key` of an object, copied; the empty text for anything else
// (not an object, no such member, a member of another type). Never fails.
std::string get_text_field(const Json& value, std::string_view key);

// The elements of the array member `key` of an object, in order, viewed in place; an empty
// view for anything else. The view lives as long as `value` is unchanged.
std::span<const Json> get_array_field(const Json& value, std::string_view key);

// Each byte as two lower-case hexadecimal digits, in order. Never fails.
std::string encode_hex(std::span<const std::uint8_t> bytes);
std::string encode_hex(std::string_view bytes);

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits. Never fails.
std::string hash_sha256_hex(std::string_view bytes);

// Whole seconds since 1970-01-01 00:00 UTC, fractions dropped; 0 before 1970.
std::int64_t get_unix_time();

// Only the ASCII digits and "-" of a day text, at most the first 10 of them, so the day can
// go into a file name. May be empty; never fails.
std::string sanitize_day(std::string_view day);

}  // namespace lw
