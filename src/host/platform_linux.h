// The Platform of the real app on a Linux desktop: the POSIX services plus the desktop's
// opener (GIO for files, folders and links; the file manager's D-Bus interface to reveal).
#pragma once

#include <mutex>

#include "main/posix_platform.h"

namespace lw {

class LinuxPlatform : public PosixPlatform {
 public:
  enum class Opener {
    Desktop,    // hand folders, files and links to the desktop's applications
    Recording,  // start nothing; append what would be opened to the file named by
                // LEDGERWICK_TEST_OPENER_LOG (the automation build; the shipped build has
                // no recorder and answers every call with a failure)
  };

  explicit LinuxPlatform(Opener opener = Opener::Desktop) : opener_(opener) {}

  // Opens a folder or file with its default application, or shows a file selected in the
  // file manager (falling back to opening its folder). Fails with GIO's reason.
  std::expected<void, std::string> open_path(const std::filesystem::path& path,
                                             bool reveal) override;
  // Hands `uri` to the default application for its scheme and returns once it has taken
  // it. Fails with GIO's reason.
  std::expected<void, std::string> open_uri(const std::string& uri) override;

 private:
  // Appends one record to the test opener's log; fails when the log is not set or writable.
  std::expected<void, std::string> record(std::string_view op, std::string_view target);

  const Opener opener_;
  std::mutex record_mutex_;
};

}  // namespace lw
