/*
 * Probes the display by making a short-lived GL context, reading its renderer name and matching
 * that against known software rasterisers. A failure anywhere on the way counts as no hardware.
 * The answer reaches the web processes only through the environment they inherit.
 */
#include "host/render_policy.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace lw {

bool is_software_renderer(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::array<std::string_view, 5> kSoftware = {
      "llvmpipe", "softpipe", "swiftshader", "software rasterizer", "swrast"};
  // Drivers add details to the name, so a part is enough: "llvmpipe (LLVM 15, 256 bits)" matches
  // "llvmpipe".
  return std::any_of(kSoftware.begin(), kSoftware.end(), [&](std::string_view name) {
    return lower.find(name) != std::string::npos;
  });
}

bool display_has_hardware_gl(GdkDisplay* display) {
  if (display == nullptr) return false;
  GError* error = nullptr;
  if (!gdk_display_prepare_gl(display, &error)) {
    g_clear_error(&error);
    return false;
  }
  GdkGLContext* context = gdk_display_create_gl_context(display, &error);
  if (context == nullptr || !gdk_gl_context_realize(context, &error)) {
    g_clear_error(&error);
    if (context != nullptr) g_object_unref(context);
    return false;
  }
  gdk_gl_context_make_current(context);
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // glGetString answers null on an error, which counts as no hardware.
  const bool hardware = renderer != nullptr && !is_software_renderer(renderer);
  gdk_gl_context_clear_current();
  g_object_unref(context);
  return hardware;
}

void use_cpu_rendering_without_hardware_gl(GdkDisplay* display) {
  constexpr const char* kSwitch = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  // Even "0" or an empty value counts as set and skips the probe.
  if (g_getenv(kSwitch) != nullptr) return;
  if (!display_has_hardware_gl(display)) g_setenv(kSwitch, "1", FALSE);
}

}  // namespace lw
