/*
 * Runs one picture through the AI model in a child process and returns the bytes the child
 * answers. ai_mask checks the extras, the executable and the picture, then holds ai_lock from the
 * memory check until it returns. One thread writes the request while two others drain the child's
 * outputs, so that neither side can block for good on a full pipe; the calling thread meanwhile
 * polls the child against the time limit. The threads close the pipe ends they are given, and
 * their output strings may be read only after they are joined.
 */
#include "ai/ai_mask_job.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>

#include "ai/child_process.h"
#include "extras/extras_manifest.h"
#include "extras/extras_status.h"
#include "main/file_errors.h"
#include "main/headers.h"
#include "main/utf8.h"

namespace lw {
namespace {

constexpr std::string_view kStopped =
    "The AI background removal stopped before it finished, perhaps for lack of memory. "
    "Close other programs and try again.";

// A child that exits without reading must not end the app through the writer's pipe.
void ignore_broken_pipes() {
  // Ignoring the signal applies to the whole process, so once is enough. A write to a closed pipe
  // then fails with EPIPE, which write_fully takes as the end.
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

void write_fully(int fd, std::string_view bytes) {
  // A pipe may accept fewer bytes than offered, so each round drops what was taken and offers the
  // rest.
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return;  // the child stopped reading: it simply ends
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

// Writes the request (length, JSON, picture) and closes the pipe; errors are ignored.
void write_child_request(int fd, std::string json, std::string picture) {
  // The JSON's length goes first as four bytes, lowest first: 300 (0x12C) becomes 2C 01 00 00. The
  // picture has no length of its own; closing the pipe marks its end.
  std::string length;
  const auto size = static_cast<std::uint32_t>(json.size());
  for (int i = 0; i < 4; ++i) length.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  write_fully(fd, length);
  write_fully(fd, json);
  write_fully(fd, picture);
  ::close(fd);
}

// Everything the pipe gives until its end; what was read when it fails.
std::string read_to_end(int fd) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      bytes.clear();  // a reader that failed gives empty output
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

std::string read_child_stdout(int fd) { return read_to_end(fd); }
// The error output may end up as the message shown, so it is made valid UTF-8. The standard output
// is binary and must stay untouched.
std::string read_child_stderr(int fd) { return utf8_lossy(read_to_end(fd)); }

std::string_view trim_white(std::string_view text) {
  constexpr std::string_view kWhite = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return {};
  // A character that is not white exists here, so the second search cannot fail. For "  a b\n" the
  // first is at 2 and the last at 4, which gives the 3 characters "a b".
  return text.substr(first, text.find_last_not_of(kWhite) - first + 1);
}

// The memory check of a job about to start; nothing when it may run.
std::optional<std::string> memory_refusal(Platform& platform, std::uint64_t need) {
  const MemoryInfo memory = probe_memory(platform);
  // A total of 0 is taken as no figure to judge by, and the job may run.
  if (memory.total_mib == 0) return std::nullopt;
  // The total is tested before the free memory, because closing programs cannot help a computer
  // that is too small. With a need of 6500 MiB and 4096 in all, the sentence names 6.3 and 4.0 GB.
  if (memory.total_mib < need) {
    return "The AI background removal needs about " + memory_gb(need) +
           " GB of memory, and this computer has " + memory_gb(memory.total_mib) + " GB.";
  }
  if (memory.available_mib < need) {
    return "The AI background removal needs about " + memory_gb(need) +
           " GB of free memory, and " + memory_gb(memory.available_mib) +
           " GB is free right now. Close other programs and try again.";
  }
  return std::nullopt;
}

// The three threads of a running child, joined in the order the ending needs.
struct ChildThreads {
  std::thread writer;
  std::thread out_reader;
  std::thread err_reader;
  std::string out;
  std::string err;

  void join() {
    // A thread that never started or was already joined is not joinable, so this also works when
    // only some of the three were started.
    if (writer.joinable()) writer.join();
    if (out_reader.joinable()) out_reader.join();
    if (err_reader.joinable()) err_reader.join();
  }
};

}  // namespace

std::mutex& ai_lock() {
  static std::mutex lock;
  return lock;
}

std::string memory_gb(std::uint64_t mib) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(mib) / 1024.0);
  return text;
}

CommandResult ai_mask(Platform& platform, const CommandCall& call, const AiMaskTiming& timing) {
  const std::filesystem::path folder = extras_folder(platform);
  const Json state = read_extras_state(folder);
  Json background = nullptr;
  if (state.contains("manifest") && state["manifest"].is_object() &&
      state["manifest"].contains("background")) {
    background = state["manifest"]["background"];
  }
  if (!ai_available(background)) {
    return std::unexpected(std::string("The AI background removal is not installed on this computer."));
  }
  const std::filesystem::path executable = platform.executable_path();
  if (executable.empty()) return std::unexpected(system_reason(ENOENT));
  auto body = require_raw_body(call);
  if (!body) return std::unexpected(std::move(body.error()));

  // An RGBA picture takes n × n × 4 bytes, so n = 1024 needs 4,194,304. Both products are checked
  // for overflow, since a wrapped one could equal the size of a much smaller body.
  const std::uint64_t n = background_size(background);
  std::uint64_t expected = 0;
  if (__builtin_mul_overflow(n, n, &expected) || __builtin_mul_overflow(expected, 4u, &expected) ||
      expected != body->size()) {
    return std::unexpected("The picture for the AI model must be " + std::to_string(n) +
                           " \u00d7 " + std::to_string(n) + " pixels.");
  }

  // Taken after the cheap checks, so a bad request is refused without waiting for a running job,
  // and before the memory check, so that the memory of a running job is not counted as free.
  std::lock_guard job(ai_lock());
  if (auto refused = memory_refusal(platform, background_memory_mb(background))) {
    return std::unexpected(std::move(*refused));
  }

  ignore_broken_pipes();
  auto child = spawn_piped(executable, {"--ai-mask"});
  if (!child) {
    return std::unexpected("The AI background removal could not start: " + child.error());
  }
  const Json request = {{"extras", path_text(folder)}, {"spec", background}};
  int status = 0;
  ChildThreads threads;
  try {
    // The -1 left behind marks a descriptor as handed over, so the cleanup below does not close a
    // number that a thread closes itself. Invalid UTF-8 in the request is replaced, where dump
    // would otherwise throw.
    threads.writer = std::thread(write_child_request, std::exchange(child->stdin_fd, -1),
                                 request.dump(-1, ' ', false, Json::error_handler_t::replace),
                                 std::string(*body));
    threads.out_reader = std::thread(
        [&threads, fd = std::exchange(child->stdout_fd, -1)] { threads.out = read_child_stdout(fd); });
    threads.err_reader = std::thread(
        [&threads, fd = std::exchange(child->stderr_fd, -1)] { threads.err = read_child_stderr(fd); });
  } catch (const std::exception&) {
    // No thread to be had: end the child, and with it every pipe the threads would use.
    for (int fd : {child->stdin_fd, child->stdout_fd, child->stderr_fd}) {
      if (fd >= 0) ::close(fd);
    }
    ::kill(child->pid, SIGKILL);
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Joining has to follow the kill: the readers wait for the end of their pipes, which a living
    // child could hold open.
    threads.join();
    return std::unexpected(std::string("The AI background removal could not start."));
  }

  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    // WNOHANG answers 0 while the child still runs, and the loop goes on to the time check and the
    // sleep.
    const pid_t done = ::waitpid(child->pid, &status, WNOHANG);
    if (done == child->pid) break;
    if (done < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      threads.join();
      return std::unexpected(system_reason(error));
    }
    // Checked once per round, so by default a child is stopped about 40 ms late at most, after
    // some 300 s.
    if (std::chrono::steady_clock::now() - started > timing.limit) {
      ::kill(child->pid, SIGKILL);
      while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
      }
      threads.join();
      return std::unexpected(
          std::string("The AI background removal took too long and was stopped."));
    }
    std::this_thread::sleep_for(timing.poll);
  }
  threads.join();

  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == 0 && threads.out.size() >= 8) return Reply::of_bytes(std::move(threads.out));
    // Exit code 2 means the child explains the failure itself on its error output. A blank
    // explanation falls through to the general sentence.
    if (code == 2) {
      const std::string_view message = trim_white(threads.err);
      if (!message.empty()) return std::unexpected(std::string(message));
    }
  }
  // Reached by a child ended by a signal, by other exit codes, and by an exit code 0 with fewer
  // than 8 bytes of answer.
  return std::unexpected(std::string(kStopped));
}

}  // namespace lw
