/*
 * Builds the start-up configuration from the packed page files and a fresh random token. The work
 * runs on a separate thread with a chosen stack size, while the caller blocks until it ends.
 * Failures come back as text, with a flag telling a thread that never ran from a build that
 * failed.
 */
#include "host/app_config.h"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "host/bridge_script.h"

namespace lw {

namespace {

std::expected<std::string, std::string> fresh_token() {
  unsigned char bytes[32];
  std::size_t filled = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so the loop continues from what
  // is already filled.
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("Could not draw random bytes: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  // Each byte becomes two digits, high half first: 0xaf gives "af", and 32 bytes give 64
  // characters.
  for (unsigned char b : bytes) {
    token += kDigits[b >> 4];
    token += kDigits[b & 15];
  }
  return token;
}

// Lives on the waiting caller's stack, so it must not go out of scope before the join.
struct ThreadJob {
  const AssetTable* table;
  std::optional<std::expected<AppConfig, std::string>> result;
};

void* config_thread_main(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  job->result.emplace(build_app_config(*job->table));
  return nullptr;
}

}  // namespace

std::expected<AppConfig, std::string> build_app_config(const AssetTable& table) {
  auto assets = AssetStore::index(table);
  if (!assets) return std::unexpected(assets.error());
  auto token = fresh_token();
  if (!token) return std::unexpected(token.error());
  // Must come before the token is moved into the result.
  std::string script = bridge_script(*token);
  return AppConfig{std::move(*assets), std::move(*token), std::move(script)};
}

std::expected<AppConfig, ConfigThreadFailure> build_app_config_on_config_thread(
    const AssetTable& table) {
  ThreadJob job{&table, std::nullopt};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0)
    return std::unexpected(ConfigThreadFailure{true, "no thread attributes"});
  pthread_t thread;
  int started = pthread_attr_setstacksize(&attr, kConfigThreadStack);
  // pthread calls return their error number instead of setting errno, hence strerror(started)
  // below.
  if (started == 0) started = pthread_create(&thread, &attr, config_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (started != 0) return std::unexpected(ConfigThreadFailure{true, std::strerror(started)});
  pthread_join(thread, nullptr);
  // The outer optional tells whether the thread stored a result, the inner expected whether the
  // build succeeded.
  if (!job.result || !*job.result)
    return std::unexpected(ConfigThreadFailure{false, job.result ? job.result->error() : ""});
  return std::move(**job.result);
}

}  // namespace lw
