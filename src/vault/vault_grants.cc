#include "vault/vault_grants.h"

#include <string_view>

#include "main/helpers.h"
#include "vault/base64.h"
#include "vault/crypto.h"

namespace lw {
namespace {

constexpr std::string_view kIssuerPrefix = "issuer:";

// Whether an entry's `issuers` ("all", or a list of ids; anything else: none) covers `id`.
bool may_see_issuer(const Json& entry, std::string_view id) {
  const auto issuers = entry.find("issuers");
  if (issuers == entry.end()) return false;
  if (issuers->is_string()) return issuers->get_ref<const std::string&>() == "all";
  if (!issuers->is_array()) return false;
  for (const Json& listed : *issuers) {
    if (listed.is_string() && listed.get_ref<const std::string&>() == id) return true;
  }
  return false;
}

// The grants of one entry, every key sealed afresh to `recipient`.
std::expected<Json, std::string> build_grants(Platform& platform, const Json& entry,
                                              const PublicKey& recipient,
                                              const SessionKeys& keys) {
  Json grants = Json::object();
  auto grant = [&](const std::string& name, std::span<const std::uint8_t> key)
      -> std::expected<void, std::string> {
    auto sealed = seal_key(platform, recipient, key);
    if (!sealed) return std::unexpected(sealed.error());
    grants[name] = std::move(*sealed);
    return {};
  };
  const std::string role = get_text_field(entry, "role");

  std::expected<void, std::string> done = grant("shared", keys.shared_key.bytes());
  for (const auto& [id, key] : keys.issuer_keys) {
    if (done && may_see_issuer(entry, id)) done = grant("issuer:" + id, key.bytes());
  }
  // Pending keys of an unfinished rotation, for the shared and issuer scopes only: private
  // media scopes are never granted.
  for (const auto& [scope, key] : keys.next_keys) {
    const bool granted =
        scope == "shared" || (std::string_view(scope).starts_with(kIssuerPrefix) &&
                              may_see_issuer(entry, std::string_view(scope).substr(kIssuerPrefix.size())));
    if (done && granted) done = grant("next:" + scope, key.bytes());
  }
  if (role != "viewer") {
    if (done) done = grant("signing", keys.signing_key->seed.bytes());
    if (done && keys.signing_next_key) {
      done = grant("signingNext", keys.signing_next_key->seed.bytes());
    }
  }
  if (role == "admin") {
    if (done) done = grant("audit", keys.audit_key->secret.bytes());
    for (std::size_t n = 0; done && n < keys.retired_audit_keys.size(); ++n) {
      done = grant("audit-old:" + std::to_string(n), keys.retired_audit_keys[n].secret.bytes());
    }
    if (done) done = grant("admin", keys.admin_key->seed.bytes());
  }
  if (!done) return std::unexpected(done.error());
  return grants;
}

// Gives a person a new private media key, sealed to them and to the audit key, unless they
// hold both already. The key is wiped on return.
std::expected<void, std::string> ensure_own_key(Platform& platform, Json& entry,
                                                const PublicKey& recipient,
                                                const PublicKey& audit) {
  if (!get_text_field(entry, "own").empty() && !get_text_field(entry, "ownEscrow").empty()) {
    return {};
  }
  auto key = random_key(platform);
  if (!key) return std::unexpected(key.error());
  auto own = seal_key(platform, recipient, key->bytes());
  if (!own) return std::unexpected(own.error());
  auto escrow = seal_key(platform, audit, key->bytes());
  if (!escrow) return std::unexpected(escrow.error());
  entry["own"] = std::move(*own);
  entry["ownEscrow"] = std::move(*escrow);
  return {};
}

// One entry of `people` or the recovery entry, rebuilt in place.
// Fails before changing anything when the entry (or something that is no object) has no
// usable `public`.
std::expected<void, std::string> refresh_entry(Platform& platform, Json& entry,
                                               bool is_recovery, const SessionKeys& keys) {
  auto recipient = public_key_from_base64(get_text_field(entry, "public"));
  if (!recipient) return std::unexpected(recipient.error());
  auto grants = build_grants(platform, entry, *recipient, keys);
  if (!grants) return std::unexpected(grants.error());
  entry["grants"] = std::move(*grants);
  if (is_recovery) return {};
  return ensure_own_key(platform, entry, *recipient, keys.audit_key->public_key);
}

}  // namespace

std::vector<std::string> grant_names(const Json& entry, const SessionKeys& keys) {
  std::vector<std::string> names{"shared"};
  for (const auto& [id, key] : keys.issuer_keys) {
    if (may_see_issuer(entry, id)) names.push_back("issuer:" + id);
  }
  for (const auto& [scope, key] : keys.next_keys) {
    const std::string_view name(scope);
    if (name == "shared" || (name.starts_with(kIssuerPrefix) &&
                             may_see_issuer(entry, name.substr(kIssuerPrefix.size())))) {
      names.push_back("next:" + scope);
    }
  }
  const std::string role = get_text_field(entry, "role");
  if (role != "viewer") {
    names.push_back("signing");
    if (keys.signing_next_key) names.push_back("signingNext");
  }
  if (role == "admin") {
    names.push_back("audit");
    for (std::size_t n = 0; n < keys.retired_audit_keys.size(); ++n) {
      names.push_back("audit-old:" + std::to_string(n));
    }
    names.push_back("admin");
  }
  return names;
}

std::expected<void, std::string> refresh_public_and_grants(Platform& platform, Json& vault,
                                                           const SessionKeys& keys) {
  if (!keys.signing_key || !keys.audit_key || !keys.admin_key || !vault.is_object()) {
    return std::unexpected(std::string("Only an admin can do that."));
  }
  // Built on a copy and swapped in whole, so a fault half-way changes nothing.
  Json rebuilt = vault;
  Json public_keys{{"admin", encode_base64(keys.admin_key->public_key)},
                   {"audit", encode_base64(keys.audit_key->public_key)},
                   {"signing", encode_base64(keys.signing_key->public_key)}};
  if (keys.signing_next_key) {
    public_keys["signingNext"] = encode_base64(keys.signing_next_key->public_key);
  }
  rebuilt["public"] = std::move(public_keys);

  const auto people = rebuilt.find("people");
  if (people != rebuilt.end() && people->is_array()) {
    for (Json& person : *people) {
      if (auto done = refresh_entry(platform, person, false, keys); !done) return done;
    }
  }
  // A missing recovery entry has no public key: that fails like any other entry's.
  Json missing_recovery = Json::object();
  const auto recovery = rebuilt.find("recovery");
  Json& recovery_entry = recovery != rebuilt.end() ? *recovery : missing_recovery;
  if (auto done = refresh_entry(platform, recovery_entry, true, keys); !done) return done;

  vault = std::move(rebuilt);
  return {};
}

}  // namespace lw
