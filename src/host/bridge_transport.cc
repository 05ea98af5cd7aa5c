#include "host/bridge_transport.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <utility>

#include "host/scheme_reply.h"

namespace lw {

namespace {

HttpAnswer unreadable_body() {
  return HttpAnswer{400, {{"Content-Type", "text/plain; charset=utf-8"}},
                    "The request's body could not be read."};
}

// Reads a request body on the main loop a chunk at a time, never holding more than its
// ceiling: past it, reading stops and `done` gets the ceiling's sentence instead of a body.
struct BodyRead {
  GInputStream* stream;  // owned
  BodyCeiling ceiling;
  std::string body;
  std::function<void(std::expected<std::string, HttpAnswer>)> done;

  ~BodyRead() {
    g_input_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }
};

constexpr gsize kBodyChunkBytes = 1 << 20;

void read_next_chunk(std::unique_ptr<BodyRead> read);

void chunk_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (error) {
    g_error_free(error);
    auto done = std::move(read->done);
    read.reset();
    done(std::unexpected(unreadable_body()));
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  if (size == 0) {  // the end of the body
    g_bytes_unref(chunk);
    auto done = std::move(read->done);
    std::string body = std::move(read->body);
    read.reset();
    done(std::move(body));
    return;
  }
  if (size > read->ceiling.bytes - read->body.size()) {
    g_bytes_unref(chunk);
    auto done = std::move(read->done);
    std::string sentence = std::move(read->ceiling.too_large);
    read.reset();  // stops reading: the rest of the body is never taken in
    done(std::unexpected(refusal_for(std::move(sentence))));
    return;
  }
  read->body.append(bytes, size);
  g_bytes_unref(chunk);
  read_next_chunk(std::move(read));
}

void read_next_chunk(std::unique_ptr<BodyRead> read) {
  GInputStream* stream = read->stream;
  // One byte past the ceiling is enough to know the body is too large.
  const gsize wanted = static_cast<gsize>(
      std::min<std::uint64_t>(kBodyChunkBytes, read->ceiling.bytes - read->body.size() + 1));
  g_input_stream_read_bytes_async(stream, wanted, G_PRIORITY_DEFAULT, nullptr, chunk_read,
                                  read.release());
}

void read_body(WebKitURISchemeRequest* request, BodyCeiling ceiling,
               std::function<void(std::expected<std::string, HttpAnswer>)> done) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);  // owned
  if (!stream) {  // WebKit gives no stream at all for a zero-length body
    done(std::string());
    return;
  }
  read_next_chunk(std::unique_ptr<BodyRead>(
      new BodyRead{stream, std::move(ceiling), std::string(), std::move(done)}));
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
  BodyCeiling ceiling = body_ceiling(facts.path);
  read_body(request, std::move(ceiling),
            [this, request, facts = std::move(facts)](std::expected<std::string, HttpAnswer> body) {
              if (body)
                run(request, facts, std::move(*body));
              else
                finish_request(request, std::move(body.error()));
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
