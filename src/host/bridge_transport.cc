#include "host/bridge_transport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <expected>
#include <memory>
#include <utility>

#include "host/scheme_reply.h"
#include "main/beneath.h"
#include "main/file_errors.h"

namespace lw {

namespace {

HttpAnswer unreadable_body() {
  return HttpAnswer{400, {{"Content-Type", "text/plain; charset=utf-8"}},
                    "The request's body could not be read."};
}

// A request's body as read: its bytes, or for a command that keeps its body on disk the
// file holding them.
struct ReadBody {
  std::string bytes;
  std::shared_ptr<OwnedFd> file;
  std::uint64_t size = 0;  // bytes in `bytes` or in `file` (earlier pieces included)
};

using BodyDone = std::function<void(std::expected<ReadBody, HttpAnswer>)>;

// Reads a request body on the main loop a chunk at a time, never holding more than its
// ceiling: past it, reading stops and `done` gets the ceiling's sentence instead of a body.
// A body kept on disk goes chunk by chunk into its file, so memory holds one chunk of it.
struct BodyRead {
  GInputStream* stream;  // owned
  BodyCeiling ceiling;
  ReadBody body;
  std::filesystem::path folder;  // where the file is, for the sentence of a failed write
  BodyDone done;

  ~BodyRead() {
    g_input_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }
};

constexpr gsize kBodyChunkBytes = 1 << 20;
// A body going to a file is taken in larger chunks: fewer turns of the main loop.
constexpr gsize kFileChunkBytes = 8 << 20;

void read_next_chunk(std::unique_ptr<BodyRead> read);

// Ends the reading with `answer` (the body, or why there is none).
void finish_read(std::unique_ptr<BodyRead> read, std::expected<ReadBody, HttpAnswer> answer) {
  auto done = std::move(read->done);
  read.reset();  // stops reading: the rest of the body is never taken in
  done(std::move(answer));
}

void chunk_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (error) {
    g_error_free(error);
    finish_read(std::move(read), std::unexpected(unreadable_body()));
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  if (size == 0) {  // the end of the body
    g_bytes_unref(chunk);
    ReadBody body = std::move(read->body);
    finish_read(std::move(read), std::move(body));
    return;
  }
  if (size > read->ceiling.bytes - read->body.size) {
    g_bytes_unref(chunk);
    std::string sentence = std::move(read->ceiling.too_large);
    finish_read(std::move(read), std::unexpected(refusal_for(std::move(sentence))));
    return;
  }
  int written = 0;
  if (read->body.file) {
    written = write_all_to(read->body.file->get(), std::string_view(bytes, size));
  } else {
    read->body.bytes.append(bytes, size);
  }
  read->body.size += size;
  g_bytes_unref(chunk);
  if (written != 0) {
    std::string sentence = could_not_write(read->folder, written);
    finish_read(std::move(read), std::unexpected(refusal_for(std::move(sentence))));
    return;
  }
  read_next_chunk(std::move(read));
}

void read_next_chunk(std::unique_ptr<BodyRead> read) {
  GInputStream* stream = read->stream;
  // One byte past the ceiling is enough to know the body is too large.
  const gsize wanted = static_cast<gsize>(
      std::min<std::uint64_t>(read->body.file ? kFileChunkBytes : kBodyChunkBytes,
                              read->ceiling.bytes - read->body.size + 1));
  g_input_stream_read_bytes_async(stream, wanted, G_PRIORITY_DEFAULT, nullptr, chunk_read,
                                  read.release());
}

// A file for a body in `folder` (made when missing) that no one else sees and that goes
// away with its last descriptor, even when the app is killed: unnamed where the file system
// allows it, else named with a name of our own and unlinked at once.
std::expected<OwnedFd, std::string> body_file_in(const std::filesystem::path& folder) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return std::unexpected(could_not_create(folder, made));
  auto root = open_folder(folder);
  if (!root) return std::unexpected(could_not_create(folder, root.error()));
  const int unnamed = ::openat(root->get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) return OwnedFd(unnamed);
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0;; ++attempt) {
    const std::string name = ".import-body-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter++);
    const int fd = ::openat(root->get(), name.c_str(),
                            O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::unlinkat(root->get(), name.c_str(), 0);
      return OwnedFd(fd);
    }
    if (errno != EEXIST || attempt == 100) return std::unexpected(could_not_write(folder / name, errno));
  }
}

// Reads the body of `request` after what `start` already holds (a file to write into, the
// size of the earlier pieces), up to the ceiling in all.
void read_body(WebKitURISchemeRequest* request, BodyCeiling ceiling, ReadBody start,
               std::filesystem::path folder, BodyDone done) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);  // owned
  if (!stream) {  // WebKit gives no stream at all for a zero-length body
    done(std::move(start));
    return;
  }
  read_next_chunk(std::unique_ptr<BodyRead>(new BodyRead{
      stream, std::move(ceiling), std::move(start), std::move(folder), std::move(done)}));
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
  auto piece = body_piece_of(facts);
  if (!piece) {
    finish_request(request, std::move(piece.error()));
    return;
  }
  if (*piece) {
    handle_piece(request, std::move(facts), std::move(**piece));
    return;
  }
  BodyCeiling ceiling = body_ceiling(facts.path);
  ReadBody start;
  std::filesystem::path folder;
  if (ceiling.to_file && body_folder_) {
    folder = body_folder_();
    auto file = body_file_in(folder);
    if (!file) {
      finish_request(request, refusal_for(std::move(file.error())));
      return;
    }
    start.file = std::make_shared<OwnedFd>(std::move(*file));
  }
  g_object_ref(request);
  read_body(request, std::move(ceiling), std::move(start), std::move(folder),
            [this, request, facts = std::move(facts)](std::expected<ReadBody, HttpAnswer> body) {
              if (body)
                run(request, facts, std::move(body->bytes), std::move(body->file));
              else
                finish_request(request, std::move(body.error()));
              g_object_unref(request);
            });
}

void BridgeTransport::handle_piece(WebKitURISchemeRequest* request, IpcRequestFacts facts,
                                   BodyPiece piece) {
  BodyCeiling ceiling = body_ceiling(facts.path);
  if (piece.index == 0) {
    // A new body: whatever upload was left unfinished is dropped with its file.
    upload_.reset();
    const std::filesystem::path folder = body_folder_ ? body_folder_() : std::filesystem::path();
    auto file = folder.empty() ? std::expected<OwnedFd, std::string>(std::unexpected(
                                     std::string("The request's body could not be read.")))
                               : body_file_in(folder);
    if (!file) {
      finish_request(request, refusal_for(std::move(file.error())));
      return;
    }
    upload_ = Upload{piece.upload, facts.path, 0, 0, std::make_shared<OwnedFd>(std::move(*file)),
                     folder};
  } else if (!upload_ || upload_->id != piece.upload || upload_->path != facts.path ||
             upload_->next != piece.index) {
    upload_.reset();
    finish_request(request, unreadable_body());
    return;
  }
  // The next piece is only sent once this one is answered; until then it is not expected.
  ++upload_->next;
  ReadBody start{std::string(), upload_->file, upload_->size};
  g_object_ref(request);
  read_body(request, std::move(ceiling), std::move(start), upload_->folder,
            [this, request, facts = std::move(facts),
             piece = std::move(piece)](std::expected<ReadBody, HttpAnswer> body) {
              // Another body may have started meanwhile; this one then has no upload left.
              const bool current = upload_ && upload_->id == piece.upload;
              if (!body || !current) {
                if (current) upload_.reset();
                finish_request(request, body ? unreadable_body() : std::move(body.error()));
              } else if (!piece.last) {
                upload_->size = body->size;
                finish_request(request, null_answer());
              } else {
                std::shared_ptr<OwnedFd> file = std::move(upload_->file);
                upload_.reset();
                run(request, facts, std::string(), std::move(file));
              }
              g_object_unref(request);
            });
}

void BridgeTransport::set_body_folder(std::function<std::filesystem::path()> folder) {
  body_folder_ = std::move(folder);
}

void BridgeTransport::run(WebKitURISchemeRequest* request, const IpcRequestFacts& facts,
                          std::string body, std::shared_ptr<OwnedFd> body_file) {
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
  call->body_file = std::move(body_file);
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
