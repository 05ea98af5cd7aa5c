#include "host/platform_linux.h"

#include <gio/gio.h>

#include <memory>
#include <system_error>

#if LEDGERWICK_AUTOMATION
#include "main/opener_log.h"
#endif

namespace lw {
namespace {

namespace fs = std::filesystem;

#if LEDGERWICK_AUTOMATION
constexpr const char* kOpenerLogVariable = "LEDGERWICK_TEST_OPENER_LOG";
#endif

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};

// Openers are handed absolute paths: the app's working folder means nothing to them.
fs::path absolute_path(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute;
}

// The file:// URI of a path, with every byte that needs it escaped.
std::string file_uri(const fs::path& path) {
  std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
  std::unique_ptr<char, GFree> uri(g_file_get_uri(file.get()));
  return uri.get();
}

// Starts the default application for `uri`; no shell is involved and GIO reaps the child.
std::expected<void, std::string> launch_default(const std::string& uri) {
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return {};
  std::unique_ptr<GError, GErrorFree> error(raw);
  return std::unexpected(std::string(error ? error->message : "The opener did not start."));
}

// When the file manager cannot show the item, its folder is opened instead; by then the
// command has answered, so a failure here has no one to tell.
void reveal_finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<char, GFree> folder_uri(static_cast<char*>(data));
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  if (reply) {
    g_variant_unref(reply);
    return;
  }
  g_clear_error(&raw);
  (void)launch_default(folder_uri.get());
}

// Asks the desktop's file manager to show the file selected; answers false when the
// session bus cannot be reached at all. The call itself is not waited for.
bool ask_file_manager_to_show(const fs::path& path) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  if (!bus) {
    g_clear_error(&raw);
    return false;
  }
  const std::string item = file_uri(path);
  const std::string folder = file_uri(path.has_parent_path() ? path.parent_path() : path);
  const char* items[] = {item.c_str(), nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, reveal_finished, g_strdup(folder.c_str()));
  g_object_unref(bus);  // the pending call keeps the connection alive
  return true;
}

}  // namespace

std::expected<void, std::string> LinuxPlatform::open_path(const fs::path& path, bool reveal) {
  const fs::path absolute = absolute_path(path);
  if (opener_ == Opener::Recording) return record(reveal ? "reveal" : "open", absolute.native());
  if (reveal) {
    if (ask_file_manager_to_show(absolute)) return {};
    return launch_default(file_uri(absolute.has_parent_path() ? absolute.parent_path() : absolute));
  }
  return launch_default(file_uri(absolute));
}

std::expected<void, std::string> LinuxPlatform::open_uri(const std::string& uri) {
  if (opener_ == Opener::Recording) return record("uri", uri);
  return launch_default(uri);
}

std::expected<void, std::string> LinuxPlatform::record(std::string_view op,
                                                       std::string_view target) {
#if LEDGERWICK_AUTOMATION
  const auto log = env(kOpenerLogVariable);
  if (!log || log->empty()) {
    return std::unexpected(std::string("The test opener has nowhere to record: ") +
                           kOpenerLogVariable + " is not set.");
  }
  std::lock_guard lock(record_mutex_);
  return append_opener_record(*log, op, target);
#else
  // The shipped app never records: an environment variable must not be able to turn its
  // opener into one that writes to a file of someone else's choosing.
  (void)op;
  (void)target;
  return std::unexpected(std::string("The recording opener exists only in the test build."));
#endif
}

}  // namespace lw
