#include "host/scheme_reply.h"

#include <gio/gunixinputstream.h>

#include <string>
#include <utility>

namespace lw {

namespace {

struct Delivery {
  WebKitURISchemeRequest* request;  // one reference, dropped after finishing
  HttpAnswer answer;
  OwnedFd file;              // when open, the body in place of answer.body
  std::uint64_t length = 0;  // the file's size
};

// Answers with `stream` of `length` bytes as the body.
void finish_with_stream(WebKitURISchemeRequest* request, const HttpAnswer& answer,
                        GInputStream* stream, std::uint64_t length) {
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (name == "Content-Type")
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_delivery(Delivery& delivery) {
  if (!delivery.file.valid()) {
    finish_request(delivery.request, std::move(delivery.answer));
    return;
  }
  // The stream owns the descriptor from here on and closes it when WebKit is done with it.
  GInputStream* stream = g_unix_input_stream_new(delivery.file.release(), TRUE);
  finish_with_stream(delivery.request, delivery.answer, stream, delivery.length);
  g_object_unref(stream);
}

gboolean deliver(gpointer data) {
  auto* delivery = static_cast<Delivery*>(data);
  finish_delivery(*delivery);
  g_object_unref(delivery->request);
  delete delivery;
  return G_SOURCE_REMOVE;
}

void deliver_on_main(Delivery* delivery) {
  // Not g_main_context_invoke: once the main loop has ended nobody owns the context, and it
  // would then run the delivery on the calling worker, touching WebKit off the main thread.
  // An answer that comes after the loop ended is simply never delivered.
  if (g_main_context_is_owner(g_main_context_default()))
    deliver(delivery);
  else
    g_idle_add_full(G_PRIORITY_DEFAULT, deliver, delivery, nullptr);
}

}  // namespace

void finish_request(WebKitURISchemeRequest* request, HttpAnswer answer) {
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  finish_with_stream(request, answer, stream, g_bytes_get_size(bytes));
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_request_on_main(WebKitURISchemeRequest* request, HttpAnswer answer) {
  deliver_on_main(new Delivery{request, std::move(answer), OwnedFd(), 0});
}

void finish_request_with_file_on_main(WebKitURISchemeRequest* request, HttpAnswer head,
                                      OwnedFd file, std::uint64_t length) {
  deliver_on_main(new Delivery{request, std::move(head), std::move(file), length});
}

PendingRequest::PendingRequest(WebKitURISchemeRequest* request)
    : request_(static_cast<WebKitURISchemeRequest*>(g_object_ref(request))) {}

PendingRequest::~PendingRequest() {
  if (!answered_.exchange(true))
    finish_request_on_main(
        request_, HttpAnswer{500,
                             {{"Content-Type", "text/plain; charset=utf-8"}},
                             "The command ended without an answer."});
}

void PendingRequest::answer(HttpAnswer answer) {
  if (answered_.exchange(true)) return;
  finish_request_on_main(request_, std::move(answer));
}

}  // namespace lw
