// The command ai_mask: the picture goes to a child process of this executable
// ("--ai-mask"), which runs the extras' AI model; its mask comes back as the answer. A
// model that exhausts memory or crashes ends only the child.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "main/command.h"
#include "main/platform.h"

namespace lw {

// How often the child is looked at, and how long it may run.
struct AiMaskTiming {
  std::chrono::milliseconds poll{40};
  std::chrono::milliseconds limit{300'000};
};

// One job at a time: held from the memory check to the end of a job.
std::mutex& ai_lock();

// MiB as GB with one decimal: 6500 -> "6.3", 8192 -> "8.0".
std::string memory_gb(std::uint64_t mib);

// The command. Checks that the extras offer the AI here and that the body is an N × N RGBA
// picture, then, holding ai_lock, that there is memory enough; runs the child with three
// pipes (a writer thread for the request, a reader thread for each output), polls it, and
// kills and reaps it past the limit. Answers the child's reply bytes or one sentence.
CommandResult ai_mask(Platform& platform, const CommandCall& call, const AiMaskTiming& timing = {});

}  // namespace lw
