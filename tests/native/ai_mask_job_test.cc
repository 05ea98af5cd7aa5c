// The ai_mask job with scripted fake children standing in for "ledgerwick --ai-mask".
#include "ai/ai_mask_job.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <future>
#include <mutex>
#include <thread>

#include "ai/child_process.h"

#include "data_folder_fixture.h"

namespace lw {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kStopped =
    "The AI background removal stopped before it finished, perhaps for lack of memory. "
    "Close other programs and try again.";

// Memory figures set by the test; every probe is noted in a file the scripts also write to.
struct JobPlatform : testing::FakePlatform {
  // Tests that never set this still expect their child to run, so the default figures must not
  // trip the memory check.
  MemoryInfo figures{};
  fs::path events;
  std::mutex mutex;
  MemoryInfo memory() override {
    // JobsRunOneAfterTheOther calls this from two threads, so reading the figures and appending to
    // the file happen under one lock.
    std::lock_guard lock(mutex);
    if (!events.empty()) std::ofstream(events, std::ios::app) << "probe\n";
    return figures;
  }
};

class AiMaskJob : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    app = root / "app";
    fs::create_directories(app);
    job_platform.exe = app / "child.sh";
    // A size of 2 makes the expected picture 2 × 2 × 4 = 16 bytes, the length of kPicture.
    background = {{"model", "m.onnx"}, {"native", {{"linux-x64", "r.so"}}}, {"size", 2}};
    write_manifest();
  }

  // The job sees only what is on disk: a test that changes `background` must call this again
  // before the next job.
  void write_manifest() {
    put(app / "extras" / "extras.json",
        Json{{"format", "ledgerwick-extras"}, {"background", background}}.dump());
  }

  // The fake child: a shell script run as the executable with "--ai-mask".
  void child(const std::string& body) {
    put(job_platform.exe, "#!/bin/sh\n" + body + "\n");
    // Owner permissions include execute, without which the script could not be started.
    fs::permissions(job_platform.exe, fs::perms::owner_all);
  }

  // The second timing value is the time limit: the hanging child is given 1s to reach it, while
  // 20s leaves the other scripts ample room.
  CommandResult job(std::string picture, AiMaskTiming timing = {5ms, 20s}) {
    return ai_mask(job_platform, CommandCall{"ai_mask", CommandCall::Body::Raw, std::move(picture), {}},
                   timing);
  }

  std::string dir() const { return root.string(); }

  fs::path app;
  Json background;
  JobPlatform job_platform;
};

const std::string kPicture(16, '\x7f');  // 2 × 2 RGBA

// The child would create "started" as its first act, so the missing file at the end proves that
// none of these refusals launched it.
TEST_F(AiMaskJob, RefusalsBeforeAnythingStarts) {
  child("touch '" + dir() + "/started'; printf ABCDEFGH");
  // The picture size is checked before the lock: a running job does not hold it up.
  {
    std::lock_guard busy(ai_lock());
    // 17 bytes is one more than the picture needs. The job runs on another thread because this one
    // holds the lock, and a job that waited for it would not answer within 5s.
    auto answer = std::async(std::launch::async, [&] { return job(std::string(17, '\0')); });
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(answer.get().error(), "The picture for the AI model must be 2 \u00d7 2 pixels.");
  }
  EXPECT_EQ(ai_mask(job_platform, CommandCall{"ai_mask", CommandCall::Body::Json, "{}", {}}).error(),
            "Expected file contents.");

  // With no linux-x64 entry there is no runtime for this machine, although the manifest itself is
  // well formed.
  background["native"] = {{"macos-x64", "r.dylib"}};
  write_manifest();
  EXPECT_EQ(job(kPicture).error(), "The AI background removal is not installed on this computer.");
  EXPECT_FALSE(fs::exists(root / "started"));
}

TEST_F(AiMaskJob, MemoryCheck) {
  child("printf ABCDEFGH");
  struct Case {
    MemoryInfo figures;
    Json need;  // memoryMb in the manifest; null for the default
    std::string sentence;  // empty: the job runs
  };
  // Figures are total and free megabytes. The total is judged first: 4096 in total gives the
  // sentence about the computer, although 4000 free is too little as well. A need equal to the
  // free memory passes, as 100 against 100 shows. The sentences divide by 1024: 5000 becomes 4.9
  // and 12000 becomes 11.7.
  const Case cases[] = {
      {{8192, 5000}, nullptr,
       "The AI background removal needs about 6.3 GB of free memory, and 4.9 GB is free right "
       "now. Close other programs and try again."},
      {{4096, 4000}, nullptr,
       "The AI background removal needs about 6.3 GB of memory, and this computer has 4.0 GB."},
      {{0, 0}, nullptr, ""},  // the total could not be read: no check
      {{16384, 6500}, nullptr, ""},
      {{16384, 100}, 100, ""},
      {{16384, 100}, 12000,
       "The AI background removal needs about 11.7 GB of free memory, and 0.1 GB is free right "
       "now. Close other programs and try again."},
  };
  for (const Case& c : cases) {
    job_platform.figures = c.figures;
    // A null need is written into the manifest as null, and the job must treat it like a missing
    // value.
    background["memoryMb"] = c.need;
    write_manifest();
    const auto answer = job(kPicture);
    if (c.sentence.empty()) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->bytes, "ABCDEFGH");
    } else {
      EXPECT_EQ(answer.error(), c.sentence);
    }
  }
  EXPECT_EQ(memory_gb(8192), "8.0");
  EXPECT_EQ(memory_gb(6500), "6.3");
}

TEST_F(AiMaskJob, TheRequestTheChildReads) {
  // `cat` ends only at end of input, so the reply comes only if the job closes its end of the pipe
  // after writing. Left open, the job would run into its time limit.
  child("cat > '" + dir() + "/request.bin'; printf 'WWWWHHHHmask'");
  const std::string picture = "0123456789abcdef";
  const auto answer = job(picture);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->kind, Reply::Kind::Bytes);
  EXPECT_EQ(answer->bytes, "WWWWHHHHmask");

  const std::string request = get(root / "request.bin");
  // The child gets the extras folder as a full path and the manifest's background entry unchanged.
  const std::string json = Json{{"extras", (app / "extras").string()}, {"spec", background}}.dump();
  ASSERT_EQ(request.size(), 4 + json.size() + picture.size());
  const auto length = static_cast<std::uint32_t>(json.size());
  // The length is little-endian: 300 would be 2C 01 00 00. The two upper bytes are fixed at zero,
  // which holds while the JSON is shorter than 65536 bytes.
  EXPECT_EQ(request.substr(0, 4), std::string({static_cast<char>(length & 0xFF),
                                               static_cast<char>((length >> 8) & 0xFF), '\0', '\0'}));
  EXPECT_EQ(request.substr(4, json.size()), json);
  EXPECT_EQ(request.substr(4 + json.size()), picture);
}

TEST_F(AiMaskJob, HowTheChildEnded) {
  // Only exit code 2 with some text on standard error passes the child's own words on, trimmed.
  // Exit 0 needs at least 8 bytes of output, and any other code or a signal gives the general
  // sentence, even with a full reply or a message.
  const std::pair<std::string, std::string> cases[] = {
      {"printf '  The AI model failed: bad.\\n' >&2; exit 2", "The AI model failed: bad."},
      {"printf '   \\n\\t ' >&2; exit 2", kStopped},  // only white space
      {"exit 2", kStopped},
      {"printf abcdefg; exit 0", kStopped},  // 7 bytes
      {"printf ABCDEFGH; exit 3", kStopped},
      {"printf 'A message' >&2; exit 1", kStopped},
      {"kill -9 $$", kStopped},
      {"kill -SEGV $$", kStopped},
  };
  for (const auto& [script, sentence] : cases) {
    child(script);
    const auto answer = job(kPicture);
    ASSERT_FALSE(answer) << script;
    EXPECT_EQ(answer.error(), sentence) << script;
  }
  // A child that cannot be started at all.
  fs::remove(job_platform.exe);
  EXPECT_EQ(job(kPicture).error(),
            "The AI background removal could not start: No such file or directory");
}

TEST_F(AiMaskJob, AChildThatNeverReadsLeavesTheAppAlive) {
  background["size"] = 512;  // 1 MiB: far more than a pipe holds
  write_manifest();
  // The script closes its input unread, so the job's write fails midway. Unhandled, the resulting
  // SIGPIPE would end this whole process; the reply must still count.
  child("printf ABCDEFGH; exec 0<&-; exit 0");
  for (int i = 0; i < 3; ++i) {
    const auto answer = job(std::string(512 * 512 * 4, '\0'));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->bytes, "ABCDEFGH");
  }
}

TEST_F(AiMaskJob, AHangingChildIsKilledAndReaped) {
  // `exec` keeps the process id, so the number in the file is that of the sleeping process the job
  // has to kill.
  child("echo $$ > '" + dir() + "/pid'; exec sleep 30");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(job(kPicture, {5ms, 1s}).error(),
            "The AI background removal took too long and was stopped.");
  // 10s lies between the 1s limit and the 30s sleep, so passing means the child was killed and not
  // waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  const std::string pid_text = get(root / "pid");
  // An empty text would make std::stoi throw.
  ASSERT_FALSE(pid_text.empty());
  const pid_t pid = std::stoi(pid_text);
  EXPECT_EQ(::kill(pid, 0), -1);  // not even a zombie is left
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(AiMaskJob, JobsRunOneAfterTheOther) {
  job_platform.figures = {16384, 16384};
  job_platform.events = root / "events";
  // The pause gives a second job time to slip its lines in between if the two were not kept apart.
  child("echo start >> '" + dir() + "/events'; sleep 0.3; echo end >> '" + dir() +
        "/events'; printf ABCDEFGH");
  auto first = std::async(std::launch::async, [&] { return job(kPicture); });
  auto second = std::async(std::launch::async, [&] { return job(kPicture); });
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  // The second probe comes after the first end: memory is measured while the lock is held, when
  // the earlier child no longer uses any.
  EXPECT_EQ(get(root / "events"), "probe\nstart\nend\nprobe\nstart\nend\n");
}

TEST_F(AiMaskJob, TheChildGetsOnlyItsPipesAndIsFirstForTheOomKiller) {
  // A descriptor of this process without close-on-exec must not reach the child.
  const int leaky = ::open("/dev/null", O_RDONLY);
  // A number below 3 would be hidden among the standard streams expected further down.
  ASSERT_GE(leaky, 3);
  child("exec sleep 5");
  auto child_process = spawn_piped(job_platform.exe, {"--ai-mask"});
  ::close(leaky);
  ASSERT_TRUE(child_process) << child_process.error();
  const std::string proc = "/proc/" + std::to_string(child_process->pid);
  // Until the exec is through, /proc still describes the shell. The wait gives up after 200 ×
  // 10ms, about 2 seconds.
  for (int i = 0; i < 200 && get(proc + "/cmdline").find("sleep") == std::string::npos; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(get(proc + "/cmdline").find("sleep"), std::string::npos);
  // Right after the exec the dynamic loader of `sleep` briefly holds each library it maps open
  // as descriptor 3; a descriptor handed down by us would stay, so wait for the loader to finish.
  const std::vector<std::string> standard{"0", "1", "2"};
  for (int i = 0; i < 200 && names_in(proc + "/fd") != standard; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(names_in(proc + "/fd"), standard);
  // 1000 is the highest value Linux accepts here, which makes the child the preferred victim when
  // memory runs out.
  EXPECT_EQ(get(proc + "/oom_score_adj"), "1000\n");
  // Its standard streams are the pipes.
  EXPECT_TRUE(fs::read_symlink(proc + "/fd/0").string().starts_with("pipe:"));
  EXPECT_TRUE(fs::read_symlink(proc + "/fd/2").string().starts_with("pipe:"));
  ::kill(child_process->pid, SIGKILL);
  ::waitpid(child_process->pid, nullptr, 0);
  // Without close-on-exec a child started later would inherit these ends, and a held copy of the
  // input end would keep the first child from seeing end of input.
  for (int fd : {child_process->stdin_fd, child_process->stdout_fd, child_process->stderr_fd}) {
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(fd);
  }
}

}  // namespace
}  // namespace lw
