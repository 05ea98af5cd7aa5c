// Finishing WebKit URI scheme requests with a complete HTTP answer, from any thread.
#pragma once

#include <webkit/webkit.h>

#include <atomic>
#include <cstdint>

#include "host/ipc_request.h"
#include "main/beneath.h"

namespace lw {

// Answers `request` with status, headers and body. Main thread only.
void finish_request(WebKitURISchemeRequest* request, HttpAnswer answer);

// Hands `answer` to the main loop, which finishes `request` and drops the reference the
// caller passes along with it. Safe from any thread; runs at once on the main thread; never
// runs once the main loop has ended.
void finish_request_on_main(WebKitURISchemeRequest* request, HttpAnswer answer);

// As finish_request_on_main, with the open regular file `file` of `length` bytes as the body
// in place of `head.body`: WebKit reads it in chunks, so it is never held in memory whole.
void finish_request_with_file_on_main(WebKitURISchemeRequest* request, HttpAnswer head,
                                      OwnedFd file, std::uint64_t length);

// A request awaiting its one answer. Holds a reference on the request; the first answer
// wins and later ones are dropped. Should it be destroyed unanswered (a fault), the page
// still gets an error instead of a call that never settles.
class PendingRequest {
 public:
  explicit PendingRequest(WebKitURISchemeRequest* request);
  ~PendingRequest();
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  // Finishes the request on the main loop; any thread.
  void answer(HttpAnswer answer);

 private:
  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

}  // namespace lw
