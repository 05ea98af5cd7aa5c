/*
 * Checks is_software_renderer against renderer strings: software rasterizers must give true, while
 * graphics cards, a virtual GPU and the empty string must give false.
 */
#include "host/render_policy.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(RenderPolicy, SoftwareRenderersAreKnownByName) {
  // The AMD entry also contains "LLVM", so matching on that word alone would fail here.
  const std::pair<const char*, bool> cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Google SwiftShader", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"NVIDIA GeForce GTX 1650/PCIe/SSE2", false},
      {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
      {"", false},
  };
  for (const auto& [renderer, software] : cases) EXPECT_EQ(is_software_renderer(renderer), software) << renderer;
}

}  // namespace
}  // namespace lw
