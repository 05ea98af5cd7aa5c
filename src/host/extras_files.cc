#include "host/extras_files.h"

namespace lw {

namespace {

HttpAnswer extras_answer(int status, std::string content_type, std::string body) {
  return HttpAnswer{status,
                    {{"Content-Type", std::move(content_type)},
                     {"Access-Control-Allow-Origin", "*"},
                     {"Cache-Control", "no-cache"}},
                    std::move(body)};
}

}  // namespace

HttpAnswer serve_extras_file(const std::filesystem::path& folder, std::string_view path) {
  // No extras package can be installed yet, so no file is ever served from `folder`.
  (void)folder;
  (void)path;
  return extras_answer(404, "text/plain", "Not in the extras.");
}

}  // namespace lw
