/*
 * Lets a WebDriver session drive the app through two chained signal handlers. The context's
 * "automation-started" handler names the session and connects "create-web-view" on it, and that
 * second handler supplies the view. One heap-allocated state passes through both as the user data
 * pointer, so the single hand-out is counted across sessions, not afresh for each.
 */
#include "host/automation.h"

#if LEDGERWICK_AUTOMATION

#include <string>

#include "app/identity.h"

namespace lw {

namespace {

struct AutomationState {
  std::function<WebKitWebView*()> main_view;
  bool handed_out = false;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* state = static_cast<AutomationState*>(data);
  if (state->handed_out) return nullptr;  // the app has exactly one window
  WebKitWebView* view = state->main_view();
  // A null view leaves the flag clear, so a later request can still be given the window.
  if (view) state->handed_out = true;
  return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  const std::string name(identity::kProductName);
  webkit_application_info_set_name(info, name.c_str());
  webkit_application_info_set_version(info, identity::kVersionMajor, identity::kVersionMinor,
                                      identity::kVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void enable_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // Lives as long as the process: the context keeps calling back into it.
  auto* state = new AutomationState{std::move(main_view), false};
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), state);
}

}  // namespace lw

#endif  // LEDGERWICK_AUTOMATION
