// The process entry: the AI child mode, or the windowed application.
#include <string_view>

#include "host/application.h"
#include "main/ai_mask_worker.h"

int main(int argc, char** argv) {
  // Only an exact first argument selects the child mode; it touches no GTK or WebKit.
  if (argc > 1 && std::string_view(argv[1]) == "--ai-mask") return lw::ai_mask_worker();
  return lw::run_application(argc, argv);
}
