#include "vault/password_key.h"

#include <algorithm>
#include <limits>

#include <argon2.h>

namespace lw {
namespace {

constexpr std::uint64_t kMaxInputBytes = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kLaneLimit = 1u << 24;  // lanes must stay below this
constexpr std::uint32_t kMaxThreads = 8;
// Ceilings far above what any vault of this app writes: a "vault.json" from outside must
// not make a sign-in take gigabytes of memory or minutes of work.
constexpr std::uint32_t kMaxMemoryKiB = 1u << 20;  // 1 GiB
constexpr std::uint32_t kMaxPasses = 10;
constexpr std::uint32_t kMaxLanes = 16;

// A member of `kdf` when it is a non-negative integer, cut to its low 32 bits.
std::uint32_t cost_or(const Json& kdf, const char* name, std::uint32_t fallback) {
  const auto found = kdf.find(name);
  if (found == kdf.end()) return fallback;
  if (found->is_number_unsigned()) {
    return static_cast<std::uint32_t>(found->get<std::uint64_t>());
  }
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint32_t>(found->get<std::int64_t>());
  }
  return fallback;
}

std::string fault(std::string_view what) {
  return "The vault's password settings cannot be used (" + std::string(what) + ").";
}

// The parameter faults, checked before Argon2 runs so that each gets its own sentence.
std::expected<void, std::string> check_params(std::uint64_t password_size,
                                              std::uint64_t salt_size,
                                              const KdfParams& params) {
  if (params.m < 8) return std::unexpected(fault("memory under 8 KiB"));
  if (params.p == 0) return std::unexpected(fault("no lanes"));
  if (params.p >= kLaneLimit) return std::unexpected(fault("too many lanes"));
  if (params.m < std::uint64_t{8} * params.p) {
    return std::unexpected(fault("memory under 8 KiB per lane"));
  }
  if (params.t == 0) return std::unexpected(fault("no passes"));
  if (params.m > kMaxMemoryKiB) return std::unexpected(fault("memory over 1 GiB"));
  if (params.t > kMaxPasses) return std::unexpected(fault("more than 10 passes"));
  if (params.p > kMaxLanes) return std::unexpected(fault("more than 16 lanes"));
  if (salt_size < 8) return std::unexpected(fault("salt under 8 bytes"));
  if (salt_size > kMaxInputBytes) return std::unexpected(fault("salt too long"));
  if (password_size > kMaxInputBytes) {
    return std::unexpected(std::string("The password is too long."));
  }
  return {};
}

}  // namespace

KdfParams read_kdf_params(const Json& kdf) {
  KdfParams params;
  if (!kdf.is_object()) return params;
  params.m = cost_or(kdf, "m", params.m);
  params.t = cost_or(kdf, "t", params.t);
  params.p = cost_or(kdf, "p", params.p);
  return params;
}

Json kdf_params_json(const KdfParams& params) {
  return Json{{"alg", "argon2id"}, {"m", params.m}, {"p", params.p}, {"t", params.t}};
}

std::expected<void, std::string> argon2id_raw(std::span<const std::uint8_t> password,
                                              std::span<const std::uint8_t> salt,
                                              std::span<const std::uint8_t> secret,
                                              std::span<const std::uint8_t> associated,
                                              const KdfParams& params,
                                              std::span<std::uint8_t> out) {
  if (auto checked = check_params(password.size(), salt.size(), params); !checked) {
    return checked;
  }
  if (secret.size() > kMaxInputBytes || associated.size() > kMaxInputBytes ||
      out.size() > kMaxInputBytes) {
    return std::unexpected(fault("input too long"));
  }
  argon2_context context{};
  context.out = out.data();
  context.outlen = static_cast<std::uint32_t>(out.size());
  // Argon2 reads but never writes these buffers; its struct just lacks const.
  context.pwd = const_cast<std::uint8_t*>(password.data());
  context.pwdlen = static_cast<std::uint32_t>(password.size());
  context.salt = const_cast<std::uint8_t*>(salt.data());
  context.saltlen = static_cast<std::uint32_t>(salt.size());
  context.secret = const_cast<std::uint8_t*>(secret.data());
  context.secretlen = static_cast<std::uint32_t>(secret.size());
  context.ad = const_cast<std::uint8_t*>(associated.data());
  context.adlen = static_cast<std::uint32_t>(associated.size());
  context.t_cost = params.t;
  context.m_cost = params.m;
  context.lanes = params.p;
  // The lane count fixes the result; the thread count only how many run at once, so a
  // vault asking for many lanes does not start as many threads.
  context.threads = std::min(params.p, kMaxThreads);
  context.version = ARGON2_VERSION_13;
  context.allocate_cbk = nullptr;
  context.free_cbk = nullptr;
  // Argon2 wipes its working memory; the password and secret stay the caller's.
  context.flags = ARGON2_DEFAULT_FLAGS;
  const int result = argon2_ctx(&context, Argon2_id);
  if (result != ARGON2_OK) {
    return std::unexpected("The password key could not be derived: " +
                           std::string(argon2_error_message(result)) + ".");
  }
  return {};
}

std::expected<SecretKey, std::string> derive_password_key(std::string_view password,
                                                          std::span<const std::uint8_t> salt,
                                                          const KdfParams& params) {
  SecretKey key;
  const auto password_bytes =
      std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
  if (auto derived = argon2id_raw(password_bytes, salt, {}, {}, params, key.bytes());
      !derived) {
    return std::unexpected(derived.error());
  }
  return key;
}

std::expected<void, std::string> check_password_length(std::string_view password) {
  // Counts characters as UTF-8 lead bytes: every byte that is not a continuation byte.
  std::size_t characters = 0;
  for (const char c : password) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  if (characters < 8) {
    return std::unexpected(std::string("Use at least 8 characters for the password."));
  }
  return {};
}

}  // namespace lw
