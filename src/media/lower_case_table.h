// Unicode's lower-case data as sorted tables (made by scripts/make-lower-case-table).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lw::lower_case_table {

// Every `stride`-th character from `first` to `last` lower-cases to itself plus `delta`.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint32_t stride;
};

// The characters `first` to `last`, both included.
struct CodeRange {
  char32_t first;
  char32_t last;
};

// One-character mappings, sorted by `first`, not overlapping. U+0130 (two characters) and
// the final sigma are not in it.
extern const LowerRun kLowerRuns[];
extern const std::size_t kLowerRunCount;

// Case_Ignorable characters, sorted.
extern const CodeRange kCaseIgnorable[];
extern const std::size_t kCaseIgnorableCount;

// Cased characters that are not case-ignorable, sorted.
extern const CodeRange kCased[];
extern const std::size_t kCasedCount;

}  // namespace lw::lower_case_table
