// A child process with its standard input, output and error piped to the parent.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace lw {

// A started child: its process id and the parent's ends of its three pipes (closed on
// exec, owned by the caller).
struct PipedChild {
  pid_t pid = -1;
  int stdin_fd = -1;   // write end
  int stdout_fd = -1;  // read end
  int stderr_fd = -1;  // read end
};

// Starts `program` with `arguments` (after argv[0], which is the program's path), the same
// environment and working folder, and its standard input, output and error piped. The child
// gets no other descriptor of this process, SIGPIPE at its default, and an out-of-memory
// score of 1000 so that the kernel picks it before the app. Failure: the system's reason.
std::expected<PipedChild, std::string> spawn_piped(const std::filesystem::path& program,
                                                   const std::vector<std::string>& arguments);

}  // namespace lw
