#include "media/media_index_cache.h"

#include <mutex>

#include "main/helpers.h"
#include "media/media_paths.h"
#include "vault/signed_in_session.h"

namespace lw {
namespace {

// More distinct indexes than this at once (folders times owners) is unusual; past it the
// cache simply starts again.
constexpr std::size_t kMostEntries = 16;

struct Entry {
  IndexSource source;
  SharedIndex index;
};

std::mutex& cache_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::unordered_map<std::string, Entry>& entries() {
  static std::unordered_map<std::string, Entry> kept;
  return kept;
}

}  // namespace

SharedIndex make_loaded_index(Json index) {
  auto loaded = std::make_shared<LoadedIndex>();
  if (index.is_object()) {
    const auto images = index.find("images");
    if (images != index.end() && images->is_array()) {
      loaded->records = std::move(images->get_ref<Json::array_t&>());
    }
  }
  for (std::size_t at = 0; at < loaded->records.size(); ++at) {
    const Json& record = loaded->records[at];
    if (is_usable_media_record(record)) {
      loaded->first_usable.try_emplace(get_text_field(record, "id"), at);
    }
  }
  return loaded;
}

SharedIndex find_cached_index(const std::string& key, const IndexSource& source) {
  std::lock_guard lock(cache_mutex());
  const auto found = entries().find(key);
  if (found == entries().end() || !(found->second.source == source)) return nullptr;
  return found->second.index;
}

void keep_cached_index(const std::string& key, const IndexSource& source, SharedIndex index) {
  // Registered on first use; the listener runs under the session lock, which callers take
  // before this one, so the two locks are always taken in the same order.
  static std::once_flag listening;
  std::call_once(listening, [] { add_session_end_listener(&drop_media_index_cache); });
  std::lock_guard lock(cache_mutex());
  if (entries().size() >= kMostEntries && !entries().contains(key)) entries().clear();
  entries()[key] = Entry{source, std::move(index)};
}

void drop_media_index_cache() {
  std::lock_guard lock(cache_mutex());
  entries().clear();
}

}  // namespace lw
