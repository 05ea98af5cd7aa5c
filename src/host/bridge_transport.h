// Carries the page's command calls from app://localhost/__ipc/ requests to the dispatcher
// and the answers back, and the page's window operations to the main window.
#pragma once

#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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

  // Where bodies kept on disk (body_kept_on_disk) are written, found afresh per request:
  // the data folder, so the file lies on the disk the import unpacks to. Unset, every body
  // is held in memory.
  void set_body_folder(std::function<std::filesystem::path()> folder);

 private:
  void run(WebKitURISchemeRequest* request, const IpcRequestFacts& facts, std::string body,
           std::shared_ptr<OwnedFd> body_file);
  // Adds one piece of a body sent in pieces to its file; runs the command after the last.
  void handle_piece(WebKitURISchemeRequest* request, IpcRequestFacts facts, BodyPiece piece);

  // The body being received in pieces: at most one at a time.
  struct Upload {
    std::string id;
    std::string path;         // the command's bridge path
    std::uint64_t next = 0;   // the index of the piece expected next
    std::uint64_t size = 0;   // bytes written so far
    std::shared_ptr<OwnedFd> file;
    std::filesystem::path folder;
  };

  std::string token_;
  Dispatch dispatch_;
  WindowOps window_ops_;
  MainView main_view_;
  std::function<std::filesystem::path()> body_folder_;
  std::optional<Upload> upload_;
};

// What the host knows about a scheme request: method, host, path, headers and who sent it.
IpcRequestFacts request_facts(WebKitURISchemeRequest* request, WebKitWebView* main_view);

}  // namespace lw
