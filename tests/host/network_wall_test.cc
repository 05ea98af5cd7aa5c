// The network wall's rules compile in WebKit's own content-blocker compiler: a rule it refused
// would leave the web view open to the network without a word.
#include "host/network_wall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace lw {
namespace {

TEST(NetworkWall, RulesCompileAndStand) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("lw-wall-" + std::to_string(::getpid()));
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool called = false;
  std::optional<std::string> failure;
  wall_off_network(content, dir, [&](std::optional<std::string> f) {
    called = true;
    failure = std::move(f);
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_object_unref(content);
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(called);
  EXPECT_FALSE(failure.has_value()) << *failure;
  for (const char* scheme : {"https?:", "wss?:", "ftps?:"}) {
    EXPECT_NE(network_wall_rules().find(std::string("\"^") + scheme + "\""), std::string::npos) << scheme;
  }
}

}  // namespace
}  // namespace lw
