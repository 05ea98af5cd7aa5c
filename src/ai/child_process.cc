/*
 * Starts a program with its three standard streams on pipes and hands the parent's ends to the
 * caller. spawn_piped makes the pipes, lays out the child's descriptors and signals for
 * posix_spawn, and after the start closes the ends that only the child needs. When a step fails,
 * close_all closes whatever pipes exist.
 */
#include "ai/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "main/file_errors.h"

extern char** environ;

namespace lw {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

void close_all(std::array<Pipe, 3>& pipes) {
  for (Pipe& p : pipes) {
    if (p.read >= 0) ::close(p.read);
    if (p.write >= 0) ::close(p.write);
    p = Pipe{};
  }
}

// Raising a child's score needs no privilege; a failure leaves the child as it is.
void offer_to_oom_killer(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/oom_score_adj", static_cast<int>(pid));
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)!::write(fd, "1000", 4);
  ::close(fd);
}

}  // namespace

std::expected<PipedChild, std::string> spawn_piped(const std::filesystem::path& program,
                                                   const std::vector<std::string>& arguments) {
  std::array<Pipe, 3> pipes;
  for (Pipe& p : pipes) {
    int ends[2];
    // Closed on exec: a child started meanwhile by another thread inherits none of them.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      // Saved first, because closing the other pipes may change errno.
      const int error = errno;
      close_all(pipes);
      return std::unexpected(system_reason(error));
    }
    p = {ends[0], ends[1]};
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not inherit close-on-exec, so descriptors 0, 1 and 2 survive the
  // exec while the originals close.
  posix_spawn_file_actions_adddup2(&actions, pipes[0].read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipes[1].write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipes[2].write, STDERR_FILENO);
  // Whatever else is open here (GTK's, WebKit's, a library's without close-on-exec) stays here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, and ai_mask ignores SIGPIPE in this process. The
  // empty mask likewise undoes whatever the calling thread has blocked.
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const std::string path = program.string();
  std::vector<char*> argv;
  // The pointers lead into `path` and `arguments`, which must live until posix_spawn returns.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    close_all(pipes);
    return std::unexpected(system_reason(error));
  }
  offer_to_oom_killer(pid);

  // The child's ends are closed below; while the parent held a write end, its readers would never
  // see the end of the output.
  PipedChild child{pid, pipes[0].write, pipes[1].read, pipes[2].read};
  ::close(pipes[0].read);
  ::close(pipes[1].write);
  ::close(pipes[2].write);
  return child;
}

}  // namespace lw
