#include "main/ai_mask_worker.h"

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <string>
#include <unistd.h>

#include "main/file_errors.h"
#include "main/json_reader.h"

namespace lw {
namespace {

int fail(std::ostream& err, std::string_view sentence) {
  err << sentence << std::flush;
  return kAiMaskFailed;
}

std::uint32_t read_le32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  }
  return value;
}

}  // namespace

int ai_mask_handle(std::string_view request, std::ostream&, std::ostream& err) {
  constexpr std::string_view kNoPicture = "No picture was given to the AI model.";
  if (request.size() < 4) return fail(err, kNoPicture);
  const std::uint64_t json_length = read_le32(request);
  if (request.size() - 4 < json_length) return fail(err, kNoPicture);

  auto json = read_json(request.substr(4, static_cast<std::size_t>(json_length)));
  if (!json) return fail(err, json.error());

  return fail(err, "The AI runtime is not built yet.");
}

int ai_mask_worker(std::istream& in, std::ostream& out, std::ostream& err) {
  std::string request;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    request.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return fail(err, "The request to the AI model could not be read.");
  return ai_mask_handle(request, out, err);
}

int ai_mask_worker() {
  std::string request;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::cerr, system_reason(errno));
    }
    request.append(chunk, static_cast<std::size_t>(got));
  }
  return ai_mask_handle(request, std::cout, std::cerr);
}

}  // namespace lw
