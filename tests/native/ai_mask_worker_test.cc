#include "main/ai_mask_worker.h"

#include <gtest/gtest.h>

#include <sstream>

namespace lw {
namespace {

std::string request(std::uint32_t length, std::string_view json, std::string_view picture) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  bytes += json;
  bytes += picture;
  return bytes;
}

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

Outcome run(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int code = ai_mask_worker(in, out, err);
  return {code, out.str(), err.str()};
}

TEST(AiMaskWorker, ShortRequestsGiveNoPicture) {
  const std::string json = R"({"extras": "/x"})";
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
  for (const std::string json : {"{\"extras\": ", "", "nul"}) {
    const Outcome outcome = run(request(static_cast<std::uint32_t>(json.size()), json, "abcd"));
    EXPECT_EQ(outcome.code, 2);
    EXPECT_TRUE(outcome.err.starts_with("parse error at line 1")) << outcome.err;
    EXPECT_FALSE(outcome.err.ends_with("\n"));
  }
}

TEST(AiMaskWorker, AFullRequestSaysTheRuntimeIsNotThere) {
  const std::string json = R"({"extras": "/x", "size": 1})";
  for (const std::string picture : {"", "abcd"}) {
    const Outcome outcome =
        run(request(static_cast<std::uint32_t>(json.size()), json, picture));
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.err, "The AI runtime is not built yet.");
    EXPECT_EQ(outcome.out, "");
  }
}

}  // namespace
}  // namespace lw
