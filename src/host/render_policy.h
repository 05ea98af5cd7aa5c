// How the web process draws. Where OpenGL itself runs on the processor (Mesa's llvmpipe in a
// virtual machine, a remote desktop or a computer without a usable graphics driver), WebKit's
// drawing through OpenGL is no faster than drawing on the processor directly, and setting it
// up in the web process delays the first frame by about 300 ms; there the page is drawn by
// the processor (WebKit's own switch for it, WEBKIT_SKIA_ENABLE_CPU_RENDERING).
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace lw {

// Whether an OpenGL renderer name (GL_RENDERER) is a software rasteriser.
bool is_software_renderer(std::string_view renderer);

// Whether `display` offers hardware OpenGL: false when it has no OpenGL at all or its
// renderer is a software one. Costs one OpenGL context of the kind GTK makes anyway.
bool display_has_hardware_gl(GdkDisplay* display);

// Sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 for the web processes when `display` has no
// hardware OpenGL, unless the variable is set already (the user's choice stands). Call
// before the first web process starts.
void use_cpu_rendering_without_hardware_gl(GdkDisplay* display);

}  // namespace lw
