// Where the protection code hands its activity entries. The sealed, hash-chained log does
// not exist yet: until a writer is installed here every entry is dropped, and the code that
// writes entries (sign-in, sign-out, switching protection on) stays exactly as it will be.
// The log installs its appending function with set_activity_writer when it is built.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vault/crypto.h"

namespace lw {

using Json = nlohmann::json;
struct SignedInSession;

// Appends one entry {action, detail, t, target, user} to the data folder's activity log,
// or gives a sentence. `trusted_admin` is the admin key the writing session trusts: the
// audit key is then taken only from a vault that key signed. Null without a session (a
// failed sign-in).
using ActivityWriter = std::function<std::expected<void, std::string>(
    const std::filesystem::path& data_folder, const Json& user, std::string_view action,
    std::string_view target, const Json& detail, const PublicKey* trusted_admin)>;

// Makes `writer` receive every later entry (an empty writer: none); gives the one it
// replaces. Safe from any thread.
ActivityWriter set_activity_writer(ActivityWriter writer);

// Hands one entry for `user` ({"id", "name"}) to the installed writer. Fails with "The
// activity log is not available." when none is installed, or with the writer's sentence;
// callers ignore the failure, as every native writer of the log does.
std::expected<void, std::string> record_activity(const std::filesystem::path& data_folder,
                                                 const Json& user, std::string_view action,
                                                 std::string_view target, const Json& detail,
                                                 const PublicKey* trusted_admin = nullptr);

// record_activity for the session's person ({"id", "name"} of the session) with the admin
// key the session trusts, failure ignored.
void record_session_activity(const std::filesystem::path& data_folder,
                             const SignedInSession& session, std::string_view action,
                             std::string_view target, const Json& detail);

}  // namespace lw
