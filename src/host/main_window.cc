#include "host/main_window.h"

#include <string_view>
#include <utility>

#include "app/identity.h"
#include "host/network_wall.h"

namespace lw {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Documents a frame may hold besides the page's own: the sandboxed template frames
// (srcdoc, blank) and the page's own blob and data URLs.
bool frame_may_show(std::string_view uri) {
  return main_frame_may_show(uri) || uri == "about:blank" || uri == "about:srcdoc" ||
         starts_with(uri, "blob:app://localhost/") || starts_with(uri, "data:");
}

// The window holds nothing but the page, so GTK's Tab focus moves have nowhere to go. Left to
// run, the window's Ctrl+Tab and Ctrl+Shift+Tab bindings take the keyboard away from the web view
// right after the page used those keys to switch its editor tabs, and the next keys are lost.
void keep_focus_in_page(GtkWidget* window, GtkDirectionType, gpointer) {
  g_signal_stop_emission_by_name(window, "move-focus");
}

bool settings_prefer_dark() {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

// Loads the page once the engine blocks every load that would leave the app. Should the wall
// fail to build, the page still loads (its own policy keeps the network out) and says why on
// standard error.
void load_behind_network_wall(WebKitWebView* view, const std::filesystem::path& store,
                              const std::string& page) {
  g_object_ref(view);
  wall_off_network(webkit_web_view_get_user_content_manager(view), store,
                   [view, page](std::optional<std::string> failure) {
                     if (failure) {
                       g_printerr("The network block could not be set up: %s\n", failure->c_str());
                     }
                     webkit_web_view_load_uri(view, page.c_str());
                     g_object_unref(view);
                   });
}

}  // namespace

bool main_frame_may_show(std::string_view uri) { return starts_with(uri, "app://localhost/"); }

MainWindow::MainWindow(MainWindowSetup setup) : setup_(std::move(setup)) {}

std::expected<MainWindow*, std::string> MainWindow::open(MainWindowSetup setup) {
  auto* self = new MainWindow(std::move(setup));
  const MainWindowSetup& s = self->setup_;

  const std::string data = (s.webview_data / "data").string();
  const std::string cache = (s.webview_data / "cache").string();
  WebKitNetworkSession* session = webkit_network_session_new(data.c_str(), cache.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* const page_only[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      s.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, page_only, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  self->web_view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", s.context, "network-session", session,
      "user-content-manager", content, "is-controlled-by-automation",
      s.controlled_by_automation ? TRUE : FALSE, nullptr));
  g_object_unref(session);
  g_object_unref(content);
  if (!self->web_view_) {
    delete self;
    return std::unexpected(std::string("The web view could not be made."));
  }

  self->window_ = GTK_WINDOW(gtk_application_window_new(s.app));
  const std::string title(identity::kProductName);
  gtk_window_set_title(self->window_, title.c_str());
  gtk_window_set_default_size(self->window_, MainWindowSettings::kWidth,
                              MainWindowSettings::kHeight);
  const std::string icon(identity::kIconName);
  gtk_window_set_icon_name(self->window_, icon.c_str());
  gtk_widget_set_size_request(GTK_WIDGET(self->web_view_), MainWindowSettings::kMinWidth,
                              MainWindowSettings::kMinHeight);
  gtk_window_set_child(self->window_, GTK_WIDGET(self->web_view_));
  self->system_prefers_dark_ = settings_prefer_dark();

  g_signal_connect(self->window_, "close-request", G_CALLBACK(on_close_request), self);
  g_signal_connect(self->window_, "destroy", G_CALLBACK(on_destroy), self);
  g_signal_connect(self->web_view_, "decide-policy", G_CALLBACK(on_decide_policy), self);
  g_signal_connect(self->web_view_, "web-process-terminated",
                   G_CALLBACK(on_web_process_terminated), self);
  g_signal_connect(self->web_view_, "load-changed", G_CALLBACK(on_load_changed), self);
  g_signal_connect(self->window_, "move-focus", G_CALLBACK(keep_focus_in_page), nullptr);

  load_behind_network_wall(self->web_view_, s.webview_data / "content-filters", s.start_page);
  gtk_window_present(self->window_);
  return self;
}

void MainWindow::destroy() {
  if (closing_) return;
  closing_ = true;
  stop_asking();
  gtk_window_destroy(window_);
}

void MainWindow::set_theme(const std::optional<std::string>& theme) {
  // GTK keeps one preference per process; this app has one window, so it is the window's.
  // WebKit follows it too, so the page's "prefers-color-scheme" matches the title bar.
  const bool dark = theme ? *theme == "dark" : system_prefers_dark_;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

gboolean MainWindow::on_close_request(GtkWindow*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Nobody can be trapped: a page that is gone or being closed has no say.
  if (self->closing_ || !self->web_process_alive_) {
    self->closing_ = true;
    self->stop_asking();
    return FALSE;
  }
  if (!self->asking_) self->ask_page_before_closing();
  return TRUE;
}

void MainWindow::ask_page_before_closing() {
  asking_ = true;
  close_question_ = g_cancellable_new();
  close_timer_ = g_timeout_add(kCloseAnswerMillis, on_close_timeout, this);
  static constexpr char kAsk[] =
      "const b = window.__LEDGERWICK__;"
      "return b && typeof b.__closeRequested === 'function' ? await b.__closeRequested() : true;";
  webkit_web_view_call_async_javascript_function(web_view_, kAsk, -1, nullptr, nullptr, nullptr,
                                                 close_question_, on_close_answer, this);
}

void MainWindow::stop_asking() {
  asking_ = false;
  if (close_timer_) g_source_remove(close_timer_);
  close_timer_ = 0;
  if (close_question_) {
    g_cancellable_cancel(close_question_);
    g_object_unref(close_question_);
    close_question_ = nullptr;
  }
}

void MainWindow::on_close_answer(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(view), result, &error);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  // A cancelled question belongs to a window that is already closing (and maybe freed).
  if (cancelled) {
    g_error_free(error);
    return;
  }
  auto* self = static_cast<MainWindow*>(data);
  // The page may close when it says so, and also when it cannot answer at all.
  const bool may_close = error || !value || !jsc_value_is_boolean(value) || jsc_value_to_boolean(value);
  if (error) g_error_free(error);
  if (value) g_object_unref(value);
  self->stop_asking();
  if (may_close) self->destroy();
}

gboolean MainWindow::on_close_timeout(gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->close_timer_ = 0;
  self->destroy();
  return G_SOURCE_REMOVE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->closing_ = true;
  self->stop_asking();
  g_signal_handlers_disconnect_by_data(self->web_view_, self);
  g_signal_handlers_disconnect_by_data(self->window_, self);
  if (auto hook = std::exchange(self->setup_.on_destroyed, nullptr)) hook();
  delete self;
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && frame_may_show(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void MainWindow::on_web_process_terminated(WebKitWebView*,
                                           WebKitWebProcessTerminationReason reason,
                                           gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->web_process_alive_ = false;
  // A close request waiting on a page that died goes through now.
  if (self->asking_ || self->closing_) {
    self->destroy();
    return;
  }
  // Ended on purpose (by the app itself): nothing to bring back.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  g_warning("The page's web process ended unexpectedly (reason %d); loading the page again.",
            static_cast<int>(reason));
  if (!self->reload_after_crash()) {
    g_warning("The page's web process ended too often in a short time; not loading it again.");
  }
}

bool MainWindow::reload_after_crash() {
  // A page that kills its process at once would otherwise be reloaded for ever.
  constexpr gint64 kWindowMicros = 60 * G_USEC_PER_SEC;
  constexpr std::size_t kMostReloads = 3;
  const gint64 now = g_get_monotonic_time();
  std::erase_if(crash_reloads_, [&](gint64 at) { return now - at > kWindowMicros; });
  if (crash_reloads_.size() >= kMostReloads) return false;
  crash_reloads_.push_back(now);
  came_back_ = true;
  webkit_web_view_load_uri(web_view_, setup_.start_page.c_str());
  return true;
}

void MainWindow::tell_page_it_came_back() {
  came_back_ = false;
  // The page's own function shows the notice; a page without it (a test page) has nothing
  // to say.
  static constexpr char kTell[] =
      "if (typeof pageCameBack === 'function') pageCameBack();";
  webkit_web_view_evaluate_javascript(web_view_, kTell, -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void MainWindow::on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event == WEBKIT_LOAD_FINISHED && self->came_back_) self->tell_page_it_came_back();
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document runs in a live web process again.
  self->web_process_alive_ = true;
  // The navigation policy cannot tell the main frame from a template frame, so it lets the
  // frames' own documents (blank, blob) through for both. The main window must only ever show
  // the app's page: anything else that committed there is replaced by the start page.
  const char* uri = webkit_web_view_get_uri(web_view);
  if (!uri || !main_frame_may_show(uri)) {
    webkit_web_view_load_uri(web_view, self->setup_.start_page.c_str());
  }
}

}  // namespace lw
