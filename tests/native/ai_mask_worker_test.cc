// The AI child's own rules: request parsing, paths, the input tensor and the mask bytes.
// Runs on the real runtime are in ai_mask_runtime_test.cc, in a child process.
#include "main/ai_mask_worker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

namespace lw {
namespace {
namespace fs = std::filesystem;

// Frames a request as the worker reads it: the length in four bytes, lowest byte first, then the
// JSON text, then the picture. A length of 0x0102 goes out as 02 01 00 00. The length is a
// parameter of its own so that a test can announce more JSON than it sends.
std::string request(std::uint32_t length, std::string_view json, std::string_view picture) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  bytes += json;
  bytes += picture;
  return bytes;
}

// Announces the true size of the dumped text, so the framing is right and a refusal must come from
// what the JSON says or from the picture. JSON that does not parse needs the overload above,
// because a json value dumps to valid text.
std::string request(const nlohmann::json& json, std::string_view picture) {
  const std::string text = json.dump();
  return request(static_cast<std::uint32_t>(text.size()), text, picture);
}

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// Runs the worker in this process on string streams, so that its exit code and both outputs can be
// compared exactly.
Outcome run(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int code = ai_mask_worker(in, out, err, 4);
  return {code, out.str(), err.str()};
}

TEST(AiMaskWorker, ShortRequestsGiveNoPicture) {
  const std::string json = R"({"extras": "/x"})";
  // In order: no input, a length field cut short, a length one greater than the JSON that follows,
  // and the largest 32-bit length with only eight bytes behind it. The last one must end as a
  // short request too, whatever size it announces.
  const std::string inputs[] = {
      "",
      "\x01\x00\x00",
      request(static_cast<std::uint32_t>(json.size()) + 1, json, ""),
      request(0xFFFFFFFFu, "{}", "pixels"),
  };
  for (const std::string& input : inputs) {
    const Outcome outcome = run(input);
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.err, "No picture was given to the AI model.");
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(AiMaskWorker, AJsonPartThatIsNotJsonGivesTheReadersMessage) {
  // The announced length is right for these texts, so the request passes the framing and fails in
  // the JSON reader. For the empty text the length is 0, and "abcd" belongs to the picture.
  for (const std::string json : {"{\"extras\": ", "", "nul"}) {
    const Outcome outcome = run(request(static_cast<std::uint32_t>(json.size()), json, "abcd"));
    EXPECT_EQ(outcome.code, 2);
    EXPECT_TRUE(outcome.err.starts_with("parse error at line 1")) << outcome.err;
    EXPECT_FALSE(outcome.err.ends_with("\n"));
  }
}

TEST(AiMaskWorker, ThePictureMustHaveTheModelsSize) {
  struct Case {
    nlohmann::json background;
    std::size_t bytes;
    std::string sentence;
  };
  const std::string pixels_2 = "The picture for the AI model must be 2 \u00d7 2 pixels.";
  // With size 2 the picture must have 2 × 2 × 4 = 16 bytes, so 15 and 17 sit on either side of the
  // limit. A missing size and the floating point 2.0 both fall back to 1024, which makes 16 bytes
  // wrong. For 2^40 the product is 2^82, which wraps to 0 in 64 bits; an unchecked multiplication
  // would therefore accept the empty picture given here.
  const Case cases[] = {
      {{{"size", 2}}, 15, pixels_2},
      {{{"size", 2}}, 17, pixels_2},
      {nlohmann::json::object(), 16, "The picture for the AI model must be 1024 \u00d7 1024 pixels."},
      {{{"size", 2.0}}, 16, "The picture for the AI model must be 1024 \u00d7 1024 pixels."},
      // N × N × 4 does not fit 64 bits: no picture can have that size.
      {{{"size", 1ull << 40}}, 0, "The picture for the AI model must be 1099511627776 \u00d7 1099511627776 pixels."},
  };
  for (const Case& c : cases) {
    // The spec names no model, yet the answer is about the size: the size is checked before the
    // model file is looked up.
    const Outcome outcome = run(request({{"extras", "/x"}, {"spec", c.background}}, std::string(c.bytes, '\0')));
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.err, c.sentence) << c.background;
  }
}

TEST(AiMaskWorker, ARequestWithoutTheManifestsEntryIsRefused) {
  const std::string picture(1024 * 1024 * 4, '\0');  // the size a missing entry used to mean
  // The entry has to be a JSON object under the key "spec"; absent, null and a plain string are
  // refused alike. The picture has the default size, so its length cannot be the cause.
  const nlohmann::json requests[] = {
      {{"extras", "/x"}},
      {{"extras", "/x"}, {"spec", nullptr}},
      {{"extras", "/x"}, {"spec", "model.onnx"}},
      {{"extras", "/x"}, {"background", {{"size", 1024}}}},  // the entry under another name
  };
  for (const nlohmann::json& json : requests) {
    const Outcome outcome = run(request(json, picture));
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.err, "The request to the AI model does not say which model to use.") << json;
  }
}

TEST(AiMaskWorker, ModelAndRuntimePathsStayInsideTheExtras) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/lw-ai-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path extras = pattern;
  fs::create_directories(extras / "models");
  std::ofstream(extras / "models" / "m.onnx") << "not really";
  std::ofstream(extras / ".hidden.onnx") << "x";
  fs::create_symlink(extras / "models" / "m.onnx", extras / "link.onnx");

  const std::string outside = "extras.json names a file outside the extras folder.";
  // An empty sentence marks a path that must resolve. The outside cases are judged by their
  // spelling: "models/../models/m.onnx" would end up inside and is still refused, as is a leading
  // "./", while a "." or a double slash further in is accepted. A folder such as "models" counts
  // as a missing file.
  const std::pair<std::string, std::string> cases[] = {
      {"models/m.onnx", ""},
      {"models//./m.onnx", ""},
      {"link.onnx", ""},
      {".hidden.onnx", ""},
      {"../model.onnx", outside},
      {"models/../models/m.onnx", outside},
      {"/abs/model.onnx", outside},
      {"./models/m.onnx", outside},
      {"", outside},
      {"missing.onnx", "missing.onnx is missing from the extras folder."},
      {"models", "models is missing from the extras folder."},
  };
  for (const auto& [relative, sentence] : cases) {
    const auto resolved = resolve_extras_file(extras, relative);
    if (sentence.empty()) {
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // good result.
      EXPECT_TRUE(resolved) << relative << ": " << resolved.error();
    } else {
      ASSERT_FALSE(resolved) << relative;
      EXPECT_EQ(resolved.error(), sentence) << relative;
    }
  }

  // Through a whole request: the model is checked first, then the runtime entry.
  const std::string picture(4, '\0');
  // With size 1 the four picture bytes are exactly right, so the requests below get past the size
  // check.
  const nlohmann::json native = {{"linux-x64", "lib.so"}};
  struct Case {
    nlohmann::json background;
    std::string sentence;
  };
  // The cases go a step further as the list goes on: model path, model file, runtime entry,
  // runtime file, loading. A model or runtime entry that is not a string gets the same answer as a
  // bad path or a missing entry. In the last case the runtime file exists but holds plain text, so
  // loading it fails.
  const Case requests[] = {
      {{{"size", 1}, {"model", "../model.onnx"}, {"native", native}}, outside},
      {{{"size", 1}, {"model", 5}, {"native", native}}, outside},
      {{{"size", 1}, {"model", "gone.onnx"}, {"native", native}}, "gone.onnx is missing from the extras folder."},
      {{{"size", 1}, {"model", "models/m.onnx"}}, "The extras have no AI runtime for this system."},
      {{{"size", 1}, {"model", "models/m.onnx"}, {"native", {{"linux-x64", 1}}}},
       "The extras have no AI runtime for this system."},
      {{{"size", 1}, {"model", "models/m.onnx"}, {"native", native}}, "lib.so is missing from the extras folder."},
      {{{"size", 1}, {"model", "models/m.onnx"}, {"native", {{"linux-x64", "models/m.onnx"}}}},
       "The AI runtime could not be loaded: "},
  };
  for (const Case& c : requests) {
    const Outcome outcome = run(request({{"extras", extras.string()}, {"spec", c.background}}, picture));
    EXPECT_EQ(outcome.code, 2);
    // A sentence ending in ": " is compared as a beginning only, because the loader's own wording
    // follows it.
    if (c.sentence.ends_with(": ")) {
      EXPECT_TRUE(outcome.err.starts_with(c.sentence)) << outcome.err;
    } else {
      EXPECT_EQ(outcome.err, c.sentence) << c.background;
    }
  }
  fs::remove_all(extras);
}

TEST(AiMaskWorker, ThreadsFollowTheProcessors) {
  // A count of 0 gives 4 threads; otherwise the count itself is used, up to 8. So 6 stays 6 and 64
  // becomes 8.
  const std::pair<unsigned, int> cases[] = {{0, 4}, {1, 1}, {6, 6}, {8, 8}, {64, 8}};
  for (const auto& [processors, threads] : cases) EXPECT_EQ(ai_thread_count(processors), threads);
}

TEST(AiMaskWorker, TheInputIsPlanarAndNormalised) {
  // 2 × 2 pixels, RGBA; alpha must not matter.
  const std::string picture = {
      '\xff', '\x00', '\x00', '\x11',  '\x00', '\xff', '\x00', '\x22',
      '\x00', '\x00', '\xff', '\x33',  '\x33', '\x66', '\x99', '\x44',
  };
  // The channel is scaled so that 0xff is 1, then the first triple is subtracted and the second
  // divides. For the last pixel, red 0x33 is 51 / 255 = 0.2 and gives (0.2 - 0.5) / 0.5 = -0.6;
  // blue 0x99 is 0.6 and gives 0.6 / 2 = 0.3. The result holds 2 × 2 × 3 = 12 values, one colour
  // plane after another.
  const std::vector<float> input = planar_input(picture, 2, {0.5f, 0.0f, 0.0f}, {0.5f, 1.0f, 2.0f});
  ASSERT_EQ(input.size(), 12u);
  const std::vector<float> expected = {
      1.0f, -1.0f, -1.0f, (0.2f - 0.5f) / 0.5f,  // red plane
      0.0f, 1.0f, 0.0f, 0.4f,                    // green plane
      0.0f, 0.0f, 0.5f, 0.3f,                    // blue plane
  };
  for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(input[i], expected[i], 1e-6) << i;
}

TEST(AiMaskWorker, MaskBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    bool sigmoid;
    int byte;
  };
  // The value, passed through the logistic function first when the flag is set, is multiplied by
  // 255, rounded to the nearest whole number and kept within 0 to 255. NaN must be caught before
  // the conversion, since turning it into an integer is undefined in C++; it counts as 0 in both
  // modes.
  const Case cases[] = {
      {0.5f, false, 128},  // 127.5 rounds up
      {0.0f, true, 128},   // the logistic of 0 is 0.5
      {1.0f, false, 255}, {2.0f, false, 255}, {-1.0f, false, 0},
      {0.25f, false, 64},  // 63.75
      {inf, true, 255},    {-inf, true, 0},   {inf, false, 255},
      {nan, false, 0},     {nan, true, 0},
      {-20.0f, true, 0},   {20.0f, true, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mask_byte(c.value, c.sigmoid), c.byte) << c.value << " " << c.sigmoid;
  }
}

}  // namespace
}  // namespace lw
