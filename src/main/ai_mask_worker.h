// The child-process mode that runs the AI model on one picture (started as
// "ledgerwick --ai-mask"). The request arrives on standard input: a 4-byte little-endian
// length L, L bytes of JSON naming the extras folder and the manifest's background object,
// then the picture, N × N RGBA pixels. The reply on standard output: W and H (4-byte
// little-endian each), then W × H mask bytes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

// Exit codes of the child mode.
inline constexpr int kAiMaskOk = 0;
inline constexpr int kAiMaskFailed = 2;       // the reason is on standard error, no line end
inline constexpr int kAiMaskReplyLost = 3;    // the reply could not be written

// The file a manifest path names inside the extras folder: `relative` must be non-empty and
// made only of plain names (no root, no "..", not starting with "."), else "extras.json
// names a file outside the extras folder."; the joined path must be an existing file (links
// followed), else `relative` + " is missing from the extras folder.".
std::expected<std::filesystem::path, std::string> resolve_extras_file(
    const std::filesystem::path& extras, std::string_view relative);

// The intra-operation thread count for a processor count: 1 to 8, and 4 when unknown (0).
int ai_thread_count(unsigned processors);

// The model's input: [1, 3, N, N] floats, planar (all red values row by row, then green,
// then blue), each (byte / 255 - mean[c]) / std[c] in 32-bit floats; alpha is not used.
// `picture` holds N × N × 4 bytes.
std::vector<float> planar_input(std::string_view picture, std::uint64_t n,
                                const std::array<float, 3>& mean, const std::array<float, 3>& std);

// One mask byte: the logistic function when `sigmoid`, clamped to 0..1, times 255,
// rounded half away from zero, clamped to 0..255; NaN gives 0.
std::uint8_t mask_byte(float value, bool sigmoid);

// Handles one complete request: the reply bytes, or the failure sentence.
std::expected<std::string, std::string> ai_mask_reply(std::string_view request,
                                                      unsigned processors);

// Reads `in` to its end and handles it as a request, writing the reply to `out` or the
// sentence to `err`. Returns the exit code.
int ai_mask_worker(std::istream& in, std::ostream& out, std::ostream& err, unsigned processors);

// The process's child mode on standard input, output and error. Before anything else it
// offers itself to the out-of-memory killer and ignores SIGPIPE; output and error move to
// private descriptors and 1 and 2 point at /dev/null, so nothing the runtime prints can mix
// into the reply. Returns the exit code.
int ai_mask_worker();

}  // namespace lw
