#include "host/extras_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace lw {
namespace {

TEST(ServeExtrasFile, AnswersNotInTheExtrasWithItsHeadersInOrder) {
  // Even a file that exists is not served while no extras package can be installed.
  const auto folder = std::filesystem::temp_directory_path() / "lw-extras-test";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "extras.json") << "{}";
  for (const char* path : {"/", "/extras.json", "/templates/Modern%20Blue.zip", "/%2e%2e/x"}) {
    const HttpAnswer answer = serve_extras_file(folder, path);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.body, "Not in the extras.") << path;
    const HeaderList expected = {{"Content-Type", "text/plain"},
                                 {"Access-Control-Allow-Origin", "*"},
                                 {"Cache-Control", "no-cache"}};
    EXPECT_EQ(answer.headers, expected) << path;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lw
