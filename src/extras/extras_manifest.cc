/*
 * Turns a folder's manifest into a JSON state and answers questions about its background object.
 * read_extras_state reads the text under a size cap, parses it and checks its format; a failure at
 * one of these steps ends in a state with installed false. The getters answer a missing or
 * mistyped value with a default, null or false, so callers need not check the shape first.
 */
#include "extras/extras_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "main/file_errors.h"
#include "main/json_reader.h"

namespace lw {
namespace {

// The manifest's bytes: a regular file (links followed: a folder placed by hand may link
// its files) of at most kMaxManifestBytes. Nothing otherwise.
std::optional<std::string> read_manifest_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before the file type
  // can be checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info;
  std::optional<std::string> text;
  // Asking the descriptor rather than the path means the file that was checked is the one that
  // gets read.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uint64_t>(info.st_size) <= kMaxManifestBytes) {
    text.emplace();
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got == 0) break;
      if (got < 0 && errno == EINTR) continue;
      // The size is checked again because the file can grow after fstat. Too much text drops
      // everything, so a truncated manifest is never parsed.
      if (got < 0 || text->size() + static_cast<std::size_t>(got) > kMaxManifestBytes) {
        text.reset();
        break;
      }
      text->append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

std::uint64_t background_size(const Json& background) {
  if (!background.is_object()) return kDefaultModelSize;
  const auto size = background.find("size");
  if (size == background.end()) return kDefaultModelSize;
  if (size->is_number_unsigned()) return size->get<std::uint64_t>();
  // Reached by values stored as signed, such as a Json built from an int. A negative size or a
  // float such as 512.0 falls through to the default.
  if (size->is_number_integer() && size->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(size->get<std::int64_t>());
  }
  return kDefaultModelSize;
}

std::uint64_t background_memory_mb(const Json& background) {
  if (!background.is_object()) return kDefaultMemoryNeedMb;
  const auto need = background.find("memoryMb");
  if (need == background.end()) return kDefaultMemoryNeedMb;
  if (need->is_number_unsigned() && need->get<std::uint64_t>() > 0) {
    return need->get<std::uint64_t>();
  }
  // A stored 0 fails both tests and gives 6500, unlike background_size, which accepts 0.
  if (need->is_number_integer() && need->get<std::int64_t>() > 0) {
    return static_cast<std::uint64_t>(need->get<std::int64_t>());
  }
  return kDefaultMemoryNeedMb;
}

std::array<float, 3> read_float_triple(const Json& value, const std::array<float, 3>& defaults) {
  std::array<float, 3> triple = defaults;
  if (!value.is_array() || value.size() != 3) return triple;
  // With defaults {0.485, 0.456, 0.406}, the value [0.5, "x", 0.25] gives {0.5, 0.456, 0.25}.
  for (std::size_t i = 0; i < 3; ++i) {
    if (value[i].is_number()) triple[i] = value[i].get<float>();
  }
  return triple;
}

const Json* background_native_entry(const Json& background) {
  if (!background.is_object()) return nullptr;
  const auto native = background.find("native");
  if (native == background.end() || !native->is_object()) return nullptr;
  const auto entry = native->find(kExtrasNativeKey);
  if (entry == native->end()) return nullptr;
  // Points into the caller's background, so it is valid only while that value lives unchanged.
  return &*entry;
}

bool ai_available(const Json& background) {
  const Json* native = background_native_entry(background);
  if (native == nullptr || !native->is_string() || native->get_ref<const std::string&>().empty()) {
    return false;
  }
  // A native entry was found, so background is known to be an object here.
  const auto model = background.find("model");
  return model != background.end() && model->is_string() &&
         !model->get_ref<const std::string&>().empty();
}

std::optional<Json> parse_manifest(std::string_view text) {
  auto parsed = read_json(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool is_extras_manifest(const Json& manifest) {
  if (!manifest.is_object()) return false;
  const auto format = manifest.find("format");
  return format != manifest.end() && format->is_string() &&
         format->get_ref<const std::string&>() == kExtrasFormat;
}

Json read_extras_state(const std::filesystem::path& folder) {
  Json state = {{"dir", path_text(folder)}, {"installed", false}};
  const auto text = read_manifest_file(folder / kExtrasManifestName);
  if (!text) return state;
  auto manifest = parse_manifest(*text);
  if (!manifest) return state;
  if (!is_extras_manifest(*manifest)) {
    state["error"] = "extras.json is not from Ledgerwick.";
    return state;
  }
  state["installed"] = true;
  state["manifest"] = std::move(*manifest);
  return state;
}

}  // namespace lw
