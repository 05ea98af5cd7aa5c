// The AI child on the real ONNX Runtime (from the onnxruntime-node npm package), with tiny
// models written at test time. The child always runs as its own process, so the runtime
// never loads into this one.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "ai/ai_mask_job.h"
#include "ai/child_process.h"
#include "main/data_folder.h"

#include "data_folder_fixture.h"
#include "onnx_model_fixture.h"

namespace lw {
namespace {
namespace fs = std::filesystem;
namespace onnx = testing::onnx;
using namespace std::chrono_literals;

#ifdef LEDGERWICK_EXE

// Climbs from this source file through tests/native and tests to the project root, where npm puts
// its packages.
const fs::path kRuntime = fs::path(__FILE__).parent_path().parent_path().parent_path() /
                          "node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1";

struct ChildRun {
  int code = -1;  // exit code, or -signal
  std::string out;
  std::string err;
};

// Reads until end of file or an error, then closes the descriptor, so callers must not close it
// again. The end comes only when the last writer has closed its side.
std::string read_all(int fd) {
  std::string bytes;
  char chunk[65536];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  return bytes;
}

// Blocks until the child has ended and reaps it. Exit code 2 gives 2, and death by SIGKILL gives
// -9, so the two kinds cannot be confused.
int wait_code(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Runs `program` with `arguments`, feeds it `request` and collects everything.
ChildRun run_process(const fs::path& program, const std::vector<std::string>& arguments,
                     const std::string& request, bool close_output_early = false) {
  auto child = spawn_piped(program, arguments);
  EXPECT_TRUE(child) << child.error();
  // EXPECT_TRUE does not stop the function, so this return keeps the lines below from using a
  // child that never started.
  if (!child) return {};
  ::signal(SIGPIPE, SIG_IGN);
  // Closed before the first request byte is sent, so the child cannot get its reply out ahead of
  // the close.
  if (close_output_early) ::close(child->stdout_fd);
  // Input, output and error are served at the same time. Handled in turn, a full pipe could leave
  // child and test waiting for each other.
  std::thread writer([&] {
    std::string_view rest = request;
    while (!rest.empty()) {
      const ssize_t wrote = ::write(child->stdin_fd, rest.data(), rest.size());
      // With SIGPIPE ignored, a child that stopped reading shows up as a failed write, and the
      // rest of the request is dropped.
      if (wrote <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    ::close(child->stdin_fd);
  });
  ChildRun run;
  // This thread touches only run.out while the calling thread fills run.err, so no lock is needed;
  // the join comes before `run` is returned.
  std::thread out_reader([&] {
    if (!close_output_early) run.out = read_all(child->stdout_fd);
  });
  run.err = read_all(child->stderr_fd);
  writer.join();
  out_reader.join();
  run.code = wait_code(child->pid);
  return run;
}

// A request for the worker: 4-byte length, JSON, picture.
std::string request(const Json& json, const std::string& picture) {
  const std::string text = json.dump();
  std::string bytes;
  const auto length = static_cast<std::uint32_t>(text.size());
  // Lowest byte first, whatever the machine's byte order: a length of 258 becomes 02 01 00 00.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return bytes + text + picture;
}

std::string rgba(std::initializer_list<std::array<int, 3>> pixels) {
  std::string bytes;
  for (const auto& p : pixels) {
    for (int c : p) bytes.push_back(static_cast<char>(c));
    bytes.push_back('\x5a');  // alpha, never used
  }
  return bytes;
}

// The bytes a good run must print: width and height as 4-byte little-endian numbers, then one byte
// per mask pixel. A width of 320 is 40 01 00 00.
std::string reply(std::uint32_t w, std::uint32_t h, const std::string& mask) {
  std::string bytes;
  for (std::uint32_t v : {w, h}) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  return bytes + mask;
}

class AiMaskRuntime : public testing::ScratchTest {
 protected:
  void SetUp() override {
    // The base comes first because `root` is used right below.
    ScratchTest::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing runtime gives
    // this one message per test.
    ASSERT_TRUE(fs::is_regular_file(kRuntime))
        << kRuntime << " is missing: run scripts/setup (npm ci) first";
    extras = root / "extras";
    fs::create_directories(extras / "lib");
    fs::create_symlink(kRuntime, extras / "lib" / "libonnxruntime.so.1");
  }

  // The background entry of a model written to "models/<name>.onnx", with plain normalisation.
  Json model_entry(const std::string& name, const std::string& model, Json extra = Json::object()) {
    put(extras / "models" / (name + ".onnx"), model);
    Json s = {{"model", "models/" + name + ".onnx"},
              {"native", {{"linux-x64", "lib/libonnxruntime.so.1"}}},
              {"size", 2},
              {"mean", {0, 0, 0}},
              {"std", {1, 1, 1}}};
    // Values in `extra` replace the defaults above, so a test can pass its own "std" or "mean".
    // The defaults of 0 and 1 leave each channel at its value divided by 255.
    for (const auto& [key, value] : extra.items()) s[key] = value;
    return s;
  }

  ChildRun worker(const Json& s, const std::string& picture) {
    return run_process(LEDGERWICK_EXE, {"--ai-mask"},
                       request({{"extras", extras.string()}, {"spec", s}}, picture));
  }

  fs::path extras;
};

// The channel means are 1, 1/3, 0 and 0.4; the last is (51 + 102 + 153) / 3 / 255.
const std::string kFour = rgba({{255, 255, 255}, {255, 0, 0}, {0, 0, 0}, {51, 102, 153}});

TEST_F(AiMaskRuntime, MeanOfChannelsWithAndWithoutTheLogistic) {
  const std::string checkers = rgba({{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}});
  struct Case {
    Json extra;
    std::string picture;
    std::string mask;
  };
  // Mask bytes are the result times 255, rounded: 1/3 gives 85 (0x55), 0.4 gives 102 (0x66), and
  // the logistic 0.731 gives 186 (0xBA). Only "none" and "linear" switch the logistic off here; a
  // missing activation, "sigmoid" and a value that is not text all apply it.
  const Case cases[] = {
      // 1, 1/3, 0 and 0.4 as they are.
      {{{"activation", "none"}}, kFour, {'\xff', '\x55', '\x00', '\x66'}},
      // The logistic of each: 0.731, 0.583, 0.5, 0.599.
      {Json::object(), kFour, {'\xba', '\x95', '\x80', '\x99'}},
      {{{"activation", "sigmoid"}}, kFour, {'\xba', '\x95', '\x80', '\x99'}},
      {{{"activation", 5}}, kFour, {'\xba', '\x95', '\x80', '\x99'}},
      // White divided by two: 0.5 becomes 128 (127.5 rounds up).
      {{{"activation", "linear"}, {"std", {2, 2, 2}}}, checkers, {'\x80', '\x00', '\x80', '\x00'}},
      // A mean of one: below zero clamps to 0.
      {{{"activation", "none"}, {"mean", {1, 1, 1}}}, kFour, {'\x00', '\x00', '\x00', '\x00'}},
  };
  for (const Case& c : cases) {
    const ChildRun run = worker(model_entry("mean", onnx::mean_of_channels(), c.extra), c.picture);
    EXPECT_EQ(run.code, 0) << c.extra << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, reply(2, 2, c.mask)) << c.extra;
  }
}

TEST_F(AiMaskRuntime, TheOutputShapeGivesTheMaskSize) {
  // The mean of everything, spread over [1, 1, 320, 320] whatever N is.
  const std::string spread = onnx::model(
      {{onnx::node("ReduceMean", {"input"}, {"m"}, {onnx::ints_attribute("axes", {1, 2, 3}), onnx::int_attribute("keepdims", 1)}),
        onnx::node("Expand", {"m", "shape"}, {"mask"})},
       {onnx::tensor("shape", {4}, onnx::kInt64, onnx::int64s({1, 1, 320, 320}))},
       {onnx::picture_input()},
       {onnx::value_info("mask", onnx::kFloat)}});
  // The entry still says size 2, so the 320 in the reply can only come from the model's output.
  const ChildRun run = worker(model_entry("spread", spread, {{"activation", "none"}}), kFour);
  ASSERT_EQ(run.code, 0) << run.err;
  // (3 + 1 + 0 + 1.2) / 12 = 0.433 -> 110.5 -> 111 (float rounding aside, 110 or 111)
  ASSERT_EQ(run.out.size(), 8u + 320 * 320);
  EXPECT_EQ(run.out.substr(0, 8), reply(320, 320, ""));
  // Every mask byte must equal the first one, since the model spreads a single value.
  EXPECT_EQ(run.out.find_first_not_of(run.out[8], 8), std::string::npos);
  EXPECT_NEAR(static_cast<unsigned char>(run.out[8]), 110.5, 0.6);
}

TEST_F(AiMaskRuntime, OutputsTheMaskCannotComeFrom) {
  // Reshaping to -1 flattens the 1 × 3 × 2 × 2 input into one dimension of 12 values, which leaves
  // no height and width to read.
  const std::string flat = onnx::model(
      {{onnx::node("Reshape", {"input", "shape"}, {"mask"})},
       {onnx::tensor("shape", {1}, onnx::kInt64, onnx::int64s({-1}))},
       {onnx::picture_input()},
       {onnx::value_info("mask", onnx::kFloat)}});
  // The shape would do here, but the cast makes the elements 64-bit integers, which ONNX numbers
  // as type 7.
  const std::string whole = onnx::model(
      {{onnx::node("ReduceMean", {"input"}, {"m"}, {onnx::ints_attribute("axes", {1}), onnx::int_attribute("keepdims", 1)}),
        onnx::node("Cast", {"m"}, {"mask"}, {onnx::int_attribute("to", onnx::kInt64)})},
       {},
       {onnx::picture_input()},
       {onnx::value_info("mask", onnx::kInt64)}});
  // The workers run while this table is built, so the loop below only compares. An expected text
  // ending in ": " is a prefix.
  const std::pair<ChildRun, std::string> cases[] = {
      {worker(model_entry("flat", flat), kFour), "The AI model gave an unexpected result."},
      {worker(model_entry("whole", whole), kFour),
       "The AI model gave an unexpected result: the output holds elements of type 7, not 32-bit floats"},
      {worker(model_entry("text", "this is not a model"), kFour), "The AI model could not be loaded: "},
  };
  for (const auto& [run, sentence] : cases) {
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.out, "");
    if (sentence.ends_with(": ")) {
      EXPECT_TRUE(run.err.starts_with(sentence)) << run.err;
      // Something must follow the prefix, so a load failure carries its cause; the exact words are
      // left open.
      EXPECT_GT(run.err.size(), sentence.size());
    } else {
      EXPECT_EQ(run.err, sentence);
    }
  }
}

TEST_F(AiMaskRuntime, WhichInputIsFedAndWhichOutputIsRead) {
  // Two required inputs: the run names the one that was not fed.
  const std::string two_inputs = onnx::model(
      {{onnx::node("Add", {"input", "image"}, {"sum"}),
        onnx::node("ReduceMean", {"sum"}, {"mask"}, {onnx::ints_attribute("axes", {1}), onnx::int_attribute("keepdims", 1)})},
       {},
       {onnx::picture_input("input"), onnx::picture_input("image")},
       {onnx::value_info("mask", onnx::kFloat)}});
  // Each pair holds the manifest's addition and the input the runtime must then miss. With no name
  // or an unknown one, "input" is fed and "image" is missing; naming "image" turns that round.
  const std::pair<Json, std::string> fed[] = {
      {Json::object(), "image"}, {{{"input", "nope"}}, "image"}, {{{"input", "image"}}, "input"}};
  for (const auto& [extra, missing] : fed) {
    const ChildRun run = worker(model_entry("two", two_inputs, extra), kFour);
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.starts_with("The AI model failed: ")) << run.err;
    EXPECT_NE(run.err.find("Missing Input: " + missing), std::string::npos) << extra << run.err;
  }

  // Two outputs: the mean (first) and half of it (last).
  const std::string two_outputs = onnx::model(
      {{onnx::node("ReduceMean", {"input"}, {"first"}, {onnx::ints_attribute("axes", {1}), onnx::int_attribute("keepdims", 1)}),
        onnx::node("Mul", {"first", "half"}, {"last"})},
       {onnx::tensor("half", {}, onnx::kFloat, onnx::floats({0.5f}))},
       {onnx::picture_input()},
       {onnx::value_info("first", onnx::kFloat), onnx::value_info("last", onnx::kFloat)}});
  // On a white picture "first" is 1, byte 0xFF, and "last" is 0.5, byte 0x80. The bytes therefore
  // show which output was read: the last one, unless the manifest names an existing one.
  const std::pair<Json, char> read[] = {
      {Json::object(), '\x80'}, {{{"output", "nope"}}, '\x80'}, {{{"output", "first"}}, '\xff'}};
  const std::string white = rgba({{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}});
  for (const auto& [extra, byte] : read) {
    Json with = extra;
    // Without this the logistic would change both values and the expected bytes would not hold.
    with["activation"] = "none";
    const ChildRun run = worker(model_entry("outputs", two_outputs, with), white);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, reply(2, 2, std::string(4, byte))) << extra;
  }
}

TEST_F(AiMaskRuntime, ExitCodesOfTheProcess) {
  const Json s = model_entry("mean", onnx::mean_of_channels());
  // A request too short: its sentence, exit 2, nothing on the output.
  for (const std::string& bad : {std::string("\x05\x00\x00", 3), std::string("\xff\x00\x00\x00{}", 6)}) {
    // The first input ends inside the 4-byte length. The second announces 255 bytes of JSON and
    // brings only two.
    const ChildRun run = run_process(LEDGERWICK_EXE, {"--ai-mask"}, bad);
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, "No picture was given to the AI model.");
    EXPECT_EQ(run.out, "");
  }
  const std::string good = request({{"extras", extras.string()}, {"spec", s}}, kFour);
  // The reader went away: the reply is lost, exit 3, and no message.
  const ChildRun lost = run_process(LEDGERWICK_EXE, {"--ai-mask"}, good, /*close_output_early=*/true);
  // Differs from the 2 of a refused request, so a lost reply can be told from a failed job by the
  // code alone.
  EXPECT_EQ(lost.code, 3);
  EXPECT_EQ(lost.err, "");
  // A standard output that was never open counts as written.
  const ChildRun unopened =
      run_process("/bin/sh", {"-c", "exec \"$0\" --ai-mask >&-", LEDGERWICK_EXE}, good);
  // The shell closes descriptor 1 and then becomes the worker, whose path reaches it as $0.
  EXPECT_EQ(unopened.code, 0) << unopened.err;
}

TEST_F(AiMaskRuntime, TheWorkerOffersItselfToTheOomKillerAndSilencesOutputAndError) {
  // Started through a shell, so only the worker itself can have set its score.
  auto child = spawn_piped("/bin/sh", {"-c", "echo 0 > /proc/self/oom_score_adj; exec \"$0\" --ai-mask",
                                       LEDGERWICK_EXE});
  ASSERT_TRUE(child) << child.error();
  // `exec` keeps the process id, so this path describes first the shell and then the worker. The
  // score of 0 survives the exec too, and a later 1000 is the worker's doing.
  const std::string proc = "/proc/" + std::to_string(child->pid);
  std::string score;
  // The worker changes its score and its descriptors at moments of its own, so both are polled,
  // for about 3 seconds at most. Its input is still open, so it waits for a request and its /proc
  // entries stay readable.
  for (int i = 0; i < 300; ++i) {
    score = get(proc + "/oom_score_adj");
    if (score == "1000\n" && fs::read_symlink(proc + "/fd/1") == "/dev/null") break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(score, "1000\n");
  EXPECT_EQ(fs::read_symlink(proc + "/fd/1"), "/dev/null");
  EXPECT_EQ(fs::read_symlink(proc + "/fd/2"), "/dev/null");
  ::close(child->stdin_fd);  // an empty request
  // Descriptors 1 and 2 already lead to /dev/null, yet the sentence arrives: the worker holds on
  // to the original pipe. Whatever is printed to the two standard descriptors cannot mix with its
  // reply.
  EXPECT_EQ(read_all(child->stderr_fd), "No picture was given to the AI model.");
  EXPECT_EQ(read_all(child->stdout_fd), "");
  EXPECT_EQ(wait_code(child->pid), 2);
}

TEST_F(AiMaskRuntime, TheJobInTheAppAndNothingOfTheRuntimeStaysThere) {
  // The installed extras of the default data folder (worked out once, from the home folder).
  platform.exe = "/proc/ledgerwick";
  // Must be set before the call below, since the folder is worked out once and then kept.
  platform.vars["HOME"] = (root / "home").string();
  const fs::path installed = default_data_folder(platform) / "extras";
  // From here on the job starts the real program as its child.
  platform.exe = LEDGERWICK_EXE;
  fs::create_directories(installed);
  fs::rename(extras / "lib", installed / "lib");
  // model_entry writes below `extras`, so the move must come before the model is made.
  extras = installed;
  // A need of 1 MB keeps the memory check out of the way of this small model.
  Json s = model_entry("mean", onnx::mean_of_channels(), {{"activation", "none"}, {"memoryMb", 1}});
  put(installed / "extras.json", Json{{"format", "ledgerwick-extras"}, {"background", s}}.dump());

  const auto answer = ai_mask(platform, CommandCall{"ai_mask", CommandCall::Body::Raw, kFour, {}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->bytes, reply(2, 2, {'\xff', '\x55', '\x00', '\x66'}));
  // /proc/self/maps lists every file mapped into this process, so a trace of the library would
  // mean the job had loaded it here and not only in the child.
  EXPECT_EQ(get("/proc/self/maps").find("onnxruntime"), std::string::npos);
}

#endif  // LEDGERWICK_EXE

}  // namespace
}  // namespace lw
