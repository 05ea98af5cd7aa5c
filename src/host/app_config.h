// The application's configuration, built once at start-up before the event loop runs.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/asset_table.h"
#include "host/asset_store.h"

namespace lw {

// The one window the setup step opens.
struct MainWindowSettings {
  static constexpr std::string_view kLabel = "main";
  static constexpr std::string_view kPage = "app://localhost/index.html";
  static constexpr int kWidth = 1320, kHeight = 900;         // inner size
  static constexpr int kMinWidth = 820, kMinHeight = 600;    // least inner size
  static constexpr std::string_view kWebviewDataFolder = "webview-data";
};

struct AppConfig {
  AssetStore assets;         // the page's files
  std::string ipc_token;     // per-launch secret the page's bridge sends with every call
  std::string bridge_script; // the user script defining window.__LEDGERWICK__
};

// Stack size of the thread that builds the configuration.
inline constexpr std::size_t kConfigThreadStack = 8u * 1024u * 1024u;

// Builds the configuration: indexes the embedded page files and draws the per-launch token.
// Fails with a sentence when the packed table is damaged or no random bytes can be had.
std::expected<AppConfig, std::string> build_app_config(const AssetTable& table);

struct ConfigThreadFailure {
  bool no_thread = false;  // the thread itself could not be started
  std::string reason;
};

// Runs build_app_config on a thread of its own with an 8 MiB stack and waits for it.
std::expected<AppConfig, ConfigThreadFailure> build_app_config_on_config_thread(
    const AssetTable& table);

}  // namespace lw
