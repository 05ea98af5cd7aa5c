// A signed-in session belongs to one data folder and to the vault it trusted there. A
// command that finds the folder repointed, its "vault.json" gone, another folder's vault
// (another `workspace`) or a vault signed otherwise than the one the session last read or
// wrote treats that as a change from outside: it drops the session and answers "locked:
// sign in first.". A vault this process replaced is never trusted again, so putting an
// old "vault.json" back does not bring back what it said.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vault/signed_in_session.h"

namespace lw {

using Json = nlohmann::json;

// Notes that this process replaced the vault bearing `signature`. Safe from any thread.
void note_vault_replaced(std::string_view signature);

// True when this process replaced a vault bearing `signature`.
bool was_vault_replaced(std::string_view signature);

// Binds the session to `folder` and to the `workspace` and `signature` of `vault`, the
// document it has just read or written there.
void bind_session(SignedInSession& session, const std::filesystem::path& folder,
                  const Json& vault);

// True when the session belongs to `data_folder` and the vault there has the session's
// workspace and signature.
bool is_bound_to(const SignedInSession& session, const std::filesystem::path& data_folder);

// Takes the session out of the slot, records "signout" with the reason "folder" in the
// session's own folder, and wipes it. Nothing when the slot is empty.
void drop_unbound_session(SessionLock& lock);

// The signed-in session, when it is bound to `data_folder`. Nobody signed in: "locked:
// sign in first."; a session bound elsewhere is dropped (drop_unbound_session) and gets
// the same sentence.
std::expected<SignedInSession*, std::string> require_bound_session(
    SessionLock& lock, const std::filesystem::path& data_folder);

// For the plain branch of a command (a folder without "vault.json"): nothing when nobody
// is signed in; otherwise the session is dropped and the answer is "locked: sign in
// first.", so plain data is never read or written while a session exists. Takes the
// session lock itself.
std::expected<void, std::string> refuse_plain_while_signed_in();

// Writes "vault.json" for the session, holding the folder lock: when the signature
// changed, the one the session last knew is noted as replaced and the session is bound to
// the new one. Fails as write_vault (or the folder lock), changing nothing in the session.
std::expected<void, std::string> write_session_vault(const std::filesystem::path& data_folder,
                                                     const Json& vault,
                                                     SignedInSession& session);

}  // namespace lw
