// The app's two URI schemes: app:// (the page's files and the command bridge) and
// extras:// (the optional extras package's files).
#pragma once

#include <webkit/webkit.h>

#include <filesystem>
#include <functional>

#include "host/asset_store.h"
#include "host/bridge_transport.h"

namespace lw {

struct SchemeHandlers {
  const AssetStore* assets = nullptr;        // page files, served on app://localhost/
  BridgeTransport* bridge = nullptr;         // app://localhost/__ipc/ and /__window/
  std::function<std::filesystem::path()> extras_folder;  // found afresh per request
};

// Registers "extras" (secure, CORS-enabled) and "app" (secure) on `context`. The handlers
// must outlive the context.
void register_schemes(WebKitWebContext* context, SchemeHandlers* handlers);

}  // namespace lw
