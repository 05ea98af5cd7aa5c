// Starts the real executable to check how the first argument picks the process's role.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct ProcessRun {
  int exit_code = -1;  // -1: did not exit by itself in time
  std::string err;
};

// Runs the executable with one argument, standard input from /dev/null and no display in
// its environment, for at most `limit`.
ProcessRun run_executable(const std::string& exe, const std::string& arg,
                   std::chrono::seconds limit) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=")) continue;
    env_text.push_back(entry);
  }
  std::vector<char*> env;
  for (auto& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);

  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::string program = exe;
  std::string argument = arg;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(err_pipe[0]);
    return {};
  }

  ProcessRun run;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(err_pipe[0], buffer, sizeof buffer)) > 0) {
      run.err.append(buffer, static_cast<std::size_t>(got));
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reader.join();
  ::close(err_pipe[0]);
  if (status != -1 && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

#ifdef LEDGERWICK_EXE
const std::string kExecutable = LEDGERWICK_EXE;
#else
const std::string kExecutable;
#endif

TEST(CommandLine, AiMaskRunsTheChildWithoutADisplay) {
  if (kExecutable.empty()) GTEST_SKIP() << "the ledgerwick executable is not built here";
  const ProcessRun run = run_executable(kExecutable, "--ai-mask", std::chrono::seconds(30));
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "No picture was given to the AI model.");
}

TEST(CommandLine, OtherSpellingsTakeTheNormalPath) {
  if (kExecutable.empty()) GTEST_SKIP() << "the ledgerwick executable is not built here";
  for (const char* arg : {"--AI-MASK", "--ai-mask=1", "--ai-mask ", "-ai-mask"}) {
    // Without a display the windowed application cannot start (status 101); what matters
    // here is that it was the application that tried, not the child.
    const ProcessRun run = run_executable(kExecutable, arg, std::chrono::seconds(30));
    EXPECT_EQ(run.exit_code, 101) << arg << ": " << run.err;
    EXPECT_EQ(run.err.find("No picture was given to the AI model."), std::string::npos) << arg;
  }
}

}  // namespace
