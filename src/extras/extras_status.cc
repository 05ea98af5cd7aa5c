/*
 * Chooses the extras folder and reports what it offers. The manifest state comes first, then
 * whether the AI can be offered, and memory is probed only when it can.
 */
#include "extras/extras_status.h"

#include <system_error>

#include "extras/extras_manifest.h"
#include "main/data_folder.h"

namespace lw {

namespace fs = std::filesystem;

fs::path extras_folder(Platform& platform) {
  const fs::path beside_app = locate_app_folder(platform) / kExtrasFolderName;
  std::error_code ignored;
  // The error_code overload makes an unreadable folder count as no manifest instead of throwing.
  if (fs::is_regular_file(beside_app / kExtrasManifestName, ignored)) return beside_app;
  return default_data_folder(platform) / kExtrasFolderName;
}

MemoryInfo probe_memory(Platform& platform) { return platform.memory(); }

Json extras_status_of(const fs::path& folder, Platform& platform) {
  Json status = read_extras_state(folder);
  const Json* background = nullptr;
  if (status["installed"] == true) {
    const Json& manifest = status["manifest"];
    if (const auto found = manifest.find("background"); found != manifest.end()) {
      // Points into status itself. Adding keys below leaves it valid because the object is a
      // std::map, whose insertions do not move existing elements.
      background = &*found;
    }
  }
  const bool ai = background != nullptr && ai_available(*background);
  status["ai"] = ai;
  if (ai) {
    const MemoryInfo memory = probe_memory(platform);
    const std::uint64_t need = background_memory_mb(*background);
    // A total of 0 means unknown and counts as enough. With a need of 6500, a total of 8000 passes
    // and 4096 does not; available memory is only reported.
    status["aiMemory"] = {{"enough", memory.total_mib == 0 || memory.total_mib >= need},
                          {"freeMb", memory.available_mib},
                          {"needMb", need},
                          {"totalMb", memory.total_mib}};
  }
  return status;
}

CommandResult extras_status(Platform& platform) {
  return Reply::of_json(extras_status_of(extras_folder(platform), platform));
}

}  // namespace lw
