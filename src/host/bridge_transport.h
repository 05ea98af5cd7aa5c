// Carries the page's command calls from app://localhost/__ipc/ requests to the dispatcher
// and the answers back, and the page's window operations to the main window.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "host/ipc_request.h"
#include "main/command.h"

namespace lw {

class BridgeTransport {
 public:
  // Runs one call: false when no command has that name (nothing is then answered).
  using Dispatch = std::function<bool(CommandCall, Responder)>;
  // Carries out a window operation on the main thread.
  using WindowOps = std::function<void(const WindowOp&)>;
  // The app's own web view, or null before it exists.
  using MainView = std::function<WebKitWebView*()>;

  BridgeTransport(std::string token, Dispatch dispatch, WindowOps window_ops, MainView main_view);

  // Handles a request whose path is a bridge path: refuses it without running anything, or
  // reads its body and hands it on; the request is always answered exactly once.
  void handle(WebKitURISchemeRequest* request);

 private:
  void run(WebKitURISchemeRequest* request, const IpcRequestFacts& facts, std::string body);

  std::string token_;
  Dispatch dispatch_;
  WindowOps window_ops_;
  MainView main_view_;
};

// What the host knows about a scheme request: method, host, path, headers and who sent it.
IpcRequestFacts request_facts(WebKitURISchemeRequest* request, WebKitWebView* main_view);

}  // namespace lw
