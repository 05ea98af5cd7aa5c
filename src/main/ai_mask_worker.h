// The child-process mode that runs the AI model on one picture (started as
// "ledgerwick --ai-mask"). The request arrives on standard input: a 4-byte little-endian
// length L, L bytes of JSON, then the picture.
#pragma once

#include <iosfwd>
#include <string_view>

namespace lw {

// Exit codes of the child mode.
inline constexpr int kAiMaskOk = 0;
inline constexpr int kAiMaskFailed = 2;       // the reason is on standard error, no line end
inline constexpr int kAiMaskReplyLost = 3;    // the reply could not be written

// Handles one complete request; writes a reply to `out` or one sentence to `err`. Returns
// the exit code.
int ai_mask_handle(std::string_view request, std::ostream& out, std::ostream& err);

// Reads `in` to its end and handles it as a request. Returns the exit code.
int ai_mask_worker(std::istream& in, std::ostream& out, std::ostream& err);

// The process's child mode: standard input, output and error. Returns the exit code.
int ai_mask_worker();

}  // namespace lw
