#include "main/opener_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "main/file_errors.h"

namespace lw {

std::expected<void, std::string> append_opener_record(const std::filesystem::path& log,
                                                      std::string_view op,
                                                      std::string_view target) {
  nlohmann::json record = nlohmann::json::object();
  record["op"] = std::string(op);
  record["target"] = std::string(target);
  // A path that is not UTF-8 is still recorded, with U+FFFD for the bytes JSON cannot hold.
  const std::string line =
      record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(could_not_write(log, errno));
  // One write with O_APPEND keeps lines whole when several calls record at once.
  const ssize_t written = ::write(fd, line.data(), line.size());
  const int error = errno;
  ::close(fd);
  if (written < 0) return std::unexpected(could_not_write(log, error));
  if (static_cast<std::size_t>(written) != line.size()) {
    return std::unexpected(could_not_write(log, ENOSPC));
  }
  return {};
}

}  // namespace lw
