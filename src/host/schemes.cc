#include "host/schemes.h"

#include <string>
#include <system_error>
#include <thread>

#include "host/extras_files.h"
#include "host/scheme_reply.h"

namespace lw {

namespace {

HttpAnswer from_asset(AssetAnswer asset) {
  return HttpAnswer{asset.status,
                    {{"Content-Type", std::move(asset.content_type)}, {"Cache-Control", "no-cache"}},
                    std::move(asset.body)};
}

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
  auto* handlers = static_cast<SchemeHandlers*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string path = raw_path && *raw_path ? raw_path : "/";
  if (is_bridge_path(path)) {
    handlers->bridge->handle(request);
    return;
  }
  std::string host;
  if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED,
                              nullptr)) {
    if (const char* h = g_uri_get_host(uri)) host = h;
    g_uri_unref(uri);
  }
  if (host != "localhost") {
    finish_request(request, from_asset({404, "text/plain; charset=utf-8", "Not found."}));
    return;
  }
  finish_request(request, from_asset(handlers->assets->serve(path)));
}

// Hands an extras answer, with the reference on `request`, to the main loop: a large file
// goes as an open file that WebKit reads in chunks.
void hand_over(WebKitURISchemeRequest* request, ExtrasAnswer answer) {
  OwnedFd file = std::move(answer.file);
  const std::uint64_t length = answer.file_length;
  HttpAnswer head = std::move(answer);
  if (file.valid()) {
    finish_request_with_file_on_main(request, std::move(head), std::move(file), length);
  } else {
    finish_request_on_main(request, std::move(head));
  }
}

void serve_extras(WebKitURISchemeRequest* request, gpointer data) {
  auto* handlers = static_cast<SchemeHandlers*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path && *raw_path ? raw_path : "/";
  std::filesystem::path folder = handlers->extras_folder();
  // Each request is answered on a short-lived thread of its own: reading a large file must
  // never hold up the window. The answer itself is handed back to the main loop.
  g_object_ref(request);
  try {
    std::thread([request, folder, path] {
      hand_over(request, serve_extras_file(folder, path));
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: answer here rather than leave the page waiting.
    hand_over(request, serve_extras_file(folder, path));
  }
}

}  // namespace

void register_schemes(WebKitWebContext* context, SchemeHandlers* handlers) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_web_context_register_uri_scheme(context, "extras", serve_extras, handlers, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, "extras");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "extras");
  webkit_web_context_register_uri_scheme(context, "app", serve_app, handlers, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
}

}  // namespace lw
