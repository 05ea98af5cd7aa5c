// The data files of a protected folder as the signed-in session last read or wrote them in a
// save, each with the identity its file had then. The next save takes a file's content from
// here while the file is still that very file, instead of opening, checking and reading it
// again: saving one invoice then reads nothing it did not write. The session holds them, so
// they go when it ends.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "main/beneath.h"

namespace lw {

using Json = nlohmann::json;

// What tells one state of a file from another: replacing the file gives it a new inode,
// writing into it moves its change time, which no one but the kernel sets.
struct DataFileIdentity {
  FileIdentity file;
  std::int64_t changed_ns = 0;

  bool operator==(const DataFileIdentity&) const = default;
};

// The identity of the regular file at `path`, its last component not followed; nothing when
// there is no such file or it is something else.
std::optional<DataFileIdentity> data_file_identity(const std::filesystem::path& path);

// One data file's content and the identity of the file it was read from or written to.
struct KnownDataFile {
  DataFileIdentity identity;
  Json content;
};

struct KnownDataFiles {
  // The keys the contents were checked against (their bytes one after another): a file
  // known under other signers is read again.
  std::string signers;
  std::map<std::string, KnownDataFile> files;  // by scope
};

}  // namespace lw
