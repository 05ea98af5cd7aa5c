// The one window, "main": its web view showing the embedded page, the navigation rules,
// the close guard's native half, and the window's light or dark look.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/app_config.h"

namespace lw {

// How long a close request waits for the page's close handlers before closing anyway.
inline constexpr unsigned kCloseAnswerMillis = 2000;

struct MainWindowSetup {
  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;       // with the app's schemes registered
  std::filesystem::path webview_data;        // the web view's own data folder
  std::string bridge_script;                 // defines window.__LEDGERWICK__
  std::string start_page{MainWindowSettings::kPage};  // an app://localhost/ URL
  bool controlled_by_automation = false;     // the test build hands this view to WebDriver
  std::function<void()> on_destroyed;        // called exactly once, when the window goes
};

class MainWindow {
 public:
  // Opens the window and starts loading the page; fails with a sentence when GTK or WebKit
  // cannot make it. The object lives until the window is destroyed, then deletes itself.
  static std::expected<MainWindow*, std::string> open(MainWindowSetup setup);

  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }

  // Closes the window without asking the page.
  void destroy();

  // The window's look: "light", "dark", or absent to follow the system.
  void set_theme(const std::optional<std::string>& theme);

 private:
  explicit MainWindow(MainWindowSetup setup);

  static gboolean on_close_request(GtkWindow* window, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_close_answer(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_close_timeout(gpointer self);

  void ask_page_before_closing();
  void stop_asking();
  // Loads the page again in a new web process after its process died, keeping the window;
  // false when it died too often lately to try again.
  bool reload_after_crash();
  // Has the page that came back tell the person that unsaved changes may be lost.
  void tell_page_it_came_back();

  MainWindowSetup setup_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  bool system_prefers_dark_ = false;
  bool closing_ = false;             // the window is on its way out; let every close through
  bool web_process_alive_ = true;
  bool asking_ = false;              // a close request waits for the page's answer
  guint close_timer_ = 0;
  GCancellable* close_question_ = nullptr;
  bool came_back_ = false;           // the page loading now replaces one whose process died
  std::vector<gint64> crash_reloads_;  // monotonic times of the recent reloads after a crash
};

// Whether the main frame may show `uri`: only the page's own origin, app://localhost/.
bool main_frame_may_show(std::string_view uri);

}  // namespace lw
