#include "host/bridge_transport.h"

#include <exception>
#include <memory>
#include <utility>

#include "host/scheme_reply.h"

namespace lw {

namespace {

HttpAnswer unreadable_body() {
  return HttpAnswer{400, {{"Content-Type", "text/plain; charset=utf-8"}},
                    "The request's body could not be read."};
}

// Reads a request body to its end on the main loop, then calls `done` with it (or with
// nothing when reading failed).
struct BodyRead {
  std::function<void(std::optional<std::string>)> done;
};

void body_spliced(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  auto* sink = G_OUTPUT_STREAM(source);
  GError* error = nullptr;
  g_output_stream_splice_finish(sink, result, &error);
  if (error) {
    g_error_free(error);
    g_object_unref(sink);
    read->done(std::nullopt);
    return;
  }
  auto* memory = G_MEMORY_OUTPUT_STREAM(sink);
  std::string body(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                   g_memory_output_stream_get_data_size(memory));
  g_object_unref(sink);
  read->done(std::move(body));
}

void read_body(WebKitURISchemeRequest* request,
               std::function<void(std::optional<std::string>)> done) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);  // owned
  if (!stream) {  // WebKit gives no stream at all for a zero-length body
    done(std::string());
    return;
  }
  GOutputStream* sink = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(
      sink, stream,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                            G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, body_spliced, new BodyRead{std::move(done)});
  g_object_unref(stream);
}

}  // namespace

IpcRequestFacts request_facts(WebKitURISchemeRequest* request, WebKitWebView* main_view) {
  IpcRequestFacts facts;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) facts.method = method;
  if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED,
                              nullptr)) {
    if (const char* host = g_uri_get_host(uri)) facts.host = host;
    g_uri_unref(uri);
  }
  if (const char* path = webkit_uri_scheme_request_get_path(request)) facts.path = path;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer list) {
          static_cast<HeaderList*>(list)->emplace_back(name, value);
        },
        &facts.headers);
  }
  WebKitWebView* sender = webkit_uri_scheme_request_get_web_view(request);
  facts.from_main_web_view = main_view != nullptr && sender == main_view;
  if (facts.from_main_web_view) {
    if (const char* page = webkit_web_view_get_uri(main_view)) facts.page_uri = page;
  }
  return facts;
}

BridgeTransport::BridgeTransport(std::string token, Dispatch dispatch, WindowOps window_ops,
                                 MainView main_view)
    : token_(std::move(token)),
      dispatch_(std::move(dispatch)),
      window_ops_(std::move(window_ops)),
      main_view_(std::move(main_view)) {}

void BridgeTransport::handle(WebKitURISchemeRequest* request) {
  IpcRequestFacts facts = request_facts(request, main_view_());
  if (auto admitted = admit_bridge_request(facts, token_); !admitted) {
    finish_request(request, std::move(admitted.error()));
    return;
  }
  g_object_ref(request);
  read_body(request, [this, request, facts = std::move(facts)](std::optional<std::string> body) {
    if (body)
      run(request, facts, std::move(*body));
    else
      finish_request(request, unreadable_body());
    g_object_unref(request);
  });
}

void BridgeTransport::run(WebKitURISchemeRequest* request, const IpcRequestFacts& facts,
                          std::string body) {
  if (facts.path.starts_with(kWindowPrefix)) {
    auto op = window_op_from(facts, body);
    if (!op) {
      finish_request(request, std::move(op.error()));
      return;
    }
    // Answer first: a destroyed window takes its web view, and the page's promise, with it.
    finish_request(request, null_answer());
    window_ops_(*op);
    return;
  }
  auto call = command_call_from(facts, std::move(body));
  if (!call) {
    finish_request(request, std::move(call.error()));
    return;
  }
  const std::string name = call->name;
  auto pending = std::make_shared<PendingRequest>(request);
  Responder respond = [pending](CommandResult result) { pending->answer(answer_for(result)); };
  try {
    if (!dispatch_(std::move(*call), std::move(respond))) pending->answer(command_not_found(name));
  } catch (const std::exception& e) {
    // Nothing may unwind into WebKit's callback; the page gets the reason instead.
    pending->answer(answer_for(std::unexpected(std::string("Ledgerwick could not run ") + name +
                                               ": " + e.what() + ".")));
  }
}

}  // namespace lw
