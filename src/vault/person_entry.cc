/*
 * Builds and changes the entries of people in the vault document. make_person_entry creates an
 * entry around a fresh key pair and has set_person_password fill in its salt and key ring. Both
 * work on Json in memory; resign_and_write_vault then signs the whole document and writes it.
 * recover_own_key reads instead, getting a person's own key out of escrow with the session's audit
 * keys.
 */
#include "vault/person_entry.h"

#include <array>

#include "main/helpers.h"
#include "vault/base64.h"
#include "vault/key_ring.h"
#include "vault/session_binding.h"
#include "vault/vault_document.h"
#include "vault/vault_grants.h"

namespace lw {

namespace {
constexpr std::size_t kPersonIdBytes = 6;
}  // namespace

// Six random bytes become 12 hex digits after "p-". The id is not compared with those already in
// the vault.
std::expected<std::string, std::string> new_person_id(Platform& platform) {
  std::array<std::uint8_t, kPersonIdBytes> drawn{};
  if (auto filled = fill_random(platform, drawn); !filled) {
    return std::unexpected(filled.error());
  }
  return "p-" + encode_hex(drawn);
}

// The entry must already hold its final "id", because the key ring is bound to it and will not
// open under another. Salt and ring belong together: both are made before either is stored, so a
// failure leaves the old pair in place.
std::expected<void, std::string> set_person_password(Platform& platform, Json& entry,
                                                     std::string_view password,
                                                     const KdfParams& kdf,
                                                     const SecretKey& secret,
                                                     const PublicKey& admin_pub) {
  auto ring = lock_key_ring(platform, password, kdf, get_text_field(entry, "id"), secret,
                            admin_pub);
  if (!ring) return std::unexpected(ring.error());
  entry["salt"] = std::move(ring->salt);
  entry["keyring"] = std::move(ring->keyring);
  return {};
}

std::expected<Json, std::string> make_person_entry(Platform& platform, const NewPerson& person,
                                                   std::string_view password,
                                                   const KdfParams& kdf,
                                                   const PublicKey& admin_pub) {
  auto keys = generate_box_key_pair(platform);
  if (!keys) return std::unexpected(keys.error());
  // "public" must come from the same pair as the secret sealed into the key ring below.
  Json entry{{"grants", Json::object()},
             {"id", person.id},
             {"issuers", person.issuers},
             {"mustChange", person.must_change},
             {"name", person.name},
             {"public", encode_base64(keys->public_key)},
             {"rights", role_rights(person.role, person.rights)},
             {"role", person.role}};
  if (auto set = set_person_password(platform, entry, password, kdf, keys->secret, admin_pub);
      !set) {
    return std::unexpected(set.error());
  }
  return entry;  // the key pair's secret is wiped as it goes out of scope
}

// Tries the current audit key first, then the retired ones, since an escrow may date from before a
// rotation. Content that opens but does not make a key is passed over like one that does not open.
std::optional<SecretKey> recover_own_key(const Json& entry, const SessionKeys& keys) {
  const std::string escrow = get_text_field(entry, "ownEscrow");
  if (escrow.empty()) return std::nullopt;
  std::vector<const BoxKeyPair*> audit_keys;
  if (keys.audit_key) audit_keys.push_back(&*keys.audit_key);
  for (const BoxKeyPair& retired : keys.retired_audit_keys) audit_keys.push_back(&retired);
  for (const BoxKeyPair* audit : audit_keys) {
    auto opened = open_sealed_key(*audit, escrow);
    if (!opened) continue;
    auto key = key_from_bytes(opened->bytes());
    if (key) return std::move(*key);
  }
  return std::nullopt;
}

// The refresh precedes the signature, which has to be made over the final grants. `vault` stays
// changed in memory even if the write fails.
std::expected<void, std::string> resign_and_write_vault(Platform& platform,
                                                        const std::filesystem::path& data_folder,
                                                        Json& vault, SignedInSession& session) {
  if (!is_admin(session)) return std::unexpected(std::string(kOnlyAdminMessage));
  if (auto refreshed = refresh_public_and_grants(platform, vault, session.keys); !refreshed) {
    return refreshed;
  }
  sign_vault(vault, *session.keys.admin_key);
  return write_session_vault(data_folder, vault, session);
}

}  // namespace lw
