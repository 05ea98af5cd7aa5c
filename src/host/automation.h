// WebDriver support for the test build (never compiled into the shipped binary): WebKit
// automation is allowed, the session learns the browser name "Ledgerwick", and WebDriver
// drives the app's own main window rather than a window of its own.
#pragma once

#include <webkit/webkit.h>

#include <functional>

namespace lw {

// Allows automation on `context` and answers the session's request for a browsing context
// with `main_view()` (made with is-controlled-by-automation), once; later requests get none.
void enable_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view);

}  // namespace lw
