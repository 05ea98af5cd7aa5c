// Signing in to a protected folder with a password or the recovery key, signing out, and
// the process-wide count of failed attempts that slows guessing down.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "main/command.h"
#include "main/platform.h"
#include "vault/key_rotation.h"
#include "vault/signed_in_session.h"

namespace lw {

using Json = nlohmann::json;

// The person id that signs in with the recovery key.
inline constexpr std::string_view kRecoveryId = "recovery";

// How long a sign-in waits before its password is checked after `failed` failed attempts
// in a row: nothing up to 2, then 1, 2, 4, 8 and 16 seconds, and 30 seconds from 8 on.
std::chrono::seconds sign_in_wait(std::uint32_t failed);

// The count of failed sign-ins, shared by every person. Its own small lock is held only
// to read or change the number: never while a password is checked, never with the session
// lock.
class FailedSignIns {
 public:
  // The number of failed attempts since the last successful one.
  std::uint32_t count() const;
  // Counts an attempt as failed before its password is checked and gives the number of
  // failed attempts before it; a success then puts the count back with reset().
  std::uint32_t begin_attempt();
  // A successful sign-in: back to 0.
  void reset();

 private:
  mutable std::mutex mutex_;
  std::uint32_t count_ = 0;
};

// The count of this process; it starts at 0 and is not kept across restarts.
FailedSignIns& failed_sign_ins();

// A new session for `person` (an id of `people`, or "recovery") whose password (for
// "recovery": the recovery key, normalised) opens their key ring, after the admin chain
// and the vault's signature check out. When the chain leads past the admin key the key
// ring names, the ring is re-written naming the newest one (the vault's signature is not
// touched); for that it takes the session lock briefly, so call this without holding it.
// The session is bound to the folder and to the vault it read (session_binding.h). Fails
// with "Unknown person.", "Wrong password.", "That recovery key is not right.", "The vault
// is damaged.", "This person has no access to the data.", the reading, trust, Base64,
// key-length and grant sentences of the vault ("vault.json was changed outside the app, so
// it is not trusted." also for a vault this process replaced), or the writing sentence of
// the re-written ring.
std::expected<SignedInSession, std::string> sign_in(Platform& platform,
                                                    const std::filesystem::path& data_folder,
                                                    std::string_view person,
                                                    std::string_view password);

// What vault_unlock needs besides the folder; tests swap these.
struct SignInServices {
  // Blocks the calling thread for the wait after failed attempts.
  std::function<void(std::chrono::seconds)> wait = [](std::chrono::seconds seconds) {
    std::this_thread::sleep_for(seconds);
  };
  // Re-encrypts every protected file with the pending keys of an interrupted key
  // replacement and promotes them (reencrypt_all); runs under the session and folder locks.
  // Its failure is recorded as "keys.replace.failed" and the sign-in still succeeds.
  std::function<std::expected<void, std::string>(Platform&, const std::filesystem::path&,
                                                 SignedInSession&)>
      finish_key_rotation = reencrypt_all;
};

// Signs `person` in: counts the attempt and waits as the count before it says (no lock
// held), runs sign_in, records a failure as "signin.failed", resets the count on success, lets an admin
// finish work an earlier key replacement left undone (never refusing the sign-in for it),
// records "signin" or "signin.recovery", and puts the new session in the slot in place of
// any other. Gives the new session's Profile, or sign_in's sentence.
std::expected<Json, std::string> vault_unlock(Platform& platform,
                                              const std::filesystem::path& data_folder,
                                              std::string_view person,
                                              std::string_view password,
                                              const SignInServices& services = {});

// Takes the session out of the slot, records "signout" with {"reason"} for it in the log of
// the folder it signed in to, and wipes it. Nobody signed in: nothing happens. Never fails.
void vault_lock(const std::filesystem::path& data_folder, std::string_view reason);

// The command `vault_unlock` in the data folder found afresh: the Profile, or a sentence.
CommandResult vault_unlock_command(Platform& platform, std::string_view person,
                                   std::string_view password);

// The command `vault_lock` (reason missing: the empty text); answers null, never fails.
CommandResult vault_lock_command(Platform& platform, const std::optional<std::string>& reason);

}  // namespace lw
