#include "host/network_wall.h"

#include <memory>
#include <utility>

namespace lw {

namespace {

constexpr const char* kFilterId = "network-wall";

struct WallJob {
  WebKitUserContentManager* content;  // a reference of the job's own
  std::function<void(std::optional<std::string>)> ready;
};

void on_filter_saved(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WallJob> job(static_cast<WallJob*>(data));
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
  g_object_unref(source);
  std::optional<std::string> failure;
  if (filter) {
    webkit_user_content_manager_add_filter(job->content, filter);
    webkit_user_content_filter_unref(filter);
  } else {
    failure = error ? error->message : "the content filter could not be compiled";
  }
  if (error) g_error_free(error);
  g_object_unref(job->content);
  if (job->ready) job->ready(std::move(failure));
}

}  // namespace

const std::string& network_wall_rules() {
  // Content-blocker patterns have no alternation, hence one rule per scheme family. They match
  // the whole URL from its start, case-insensitively, for every kind of load (documents,
  // frames, images, fonts, style sheets, media, fetches, web sockets).
  static const std::string rules =
      R"([{"trigger":{"url-filter":"^https?:"},"action":{"type":"block"}},)"
      R"({"trigger":{"url-filter":"^wss?:"},"action":{"type":"block"}},)"
      R"({"trigger":{"url-filter":"^ftps?:"},"action":{"type":"block"}}])";
  return rules;
}

void wall_off_network(WebKitUserContentManager* content, const std::filesystem::path& store_dir,
                      std::function<void(std::optional<std::string>)> ready) {
  WebKitUserContentFilterStore* store =
      webkit_user_content_filter_store_new(store_dir.string().c_str());
  const std::string& rules = network_wall_rules();
  GBytes* source = g_bytes_new_static(rules.data(), rules.size());
  auto* job = new WallJob{WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content)), std::move(ready)};
  webkit_user_content_filter_store_save(store, kFilterId, source, nullptr, on_filter_saved, job);
  g_bytes_unref(source);
}

}  // namespace lw
