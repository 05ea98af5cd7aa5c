// The engine's wall against the network: whatever a page or a frame asks for, no load leaves
// the app for http, https, ws, wss or ftp. It stands below the page's own Content-Security-Policy,
// so a frame or a policy that lets something through still reaches nothing outside.
#pragma once

#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lw {

// The content-blocker rules (WebKit's JSON form) that block every load of those schemes.
const std::string& network_wall_rules();

// Compiles the rules into `store_dir` and adds them to `content`. `ready` is called once, on
// the main loop: with nothing when the wall stands, or with the reason it could not be built.
void wall_off_network(WebKitUserContentManager* content, const std::filesystem::path& store_dir,
                      std::function<void(std::optional<std::string>)> ready);

}  // namespace lw
