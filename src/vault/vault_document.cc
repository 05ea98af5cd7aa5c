/*
 * Reads, verifies, signs and writes the vault document, and opens the keys it grants to a person.
 * Signing and verifying both run signed_payload and then canonical_json, so the two sides agree on
 * the bytes whatever the file's layout. A reader that knows only an older admin key calls
 * walk_admin_chain first and then verify_vault_signature with the key it returns; one that already
 * holds the trusted key uses read_trusted_vault. After a change to signed members, sign_vault must
 * run before write_vault, which does not sign.
 */
#include "vault/vault_document.h"

#include "main/atomic_write.h"
#include "main/file_errors.h"
#include "main/file_read.h"
#include "main/helpers.h"
#include "main/json_reader.h"
#include "vault/base64.h"
#include "vault/canonical_json.h"

namespace lw {
namespace {

constexpr const char* kVaultFormat = "ledgerwick-vault";
constexpr const char* kDamaged = "vault.json is damaged.";
constexpr const char* kNewerVersion =
    "This data folder was protected by a newer version of Ledgerwick.";
constexpr const char* kNotTrusted = "vault.json was changed outside the app, so it is not trusted.";

std::unexpected<std::string> fail(const char* message) {
  return std::unexpected(std::string(message));
}

bool is_integer_one(const Json& vault) {
  const auto found = vault.find("version");
  if (found == vault.end()) return false;
  // The JSON library also counts unsigned numbers as integers, so this test comes first; the
  // signed branch catches a 1 that was stored as a signed value.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>() == 1;
  if (found->is_number_integer()) return found->get<std::int64_t>() == 1;
  return false;  // 1.0, "1", true and the rest
}

void erase_members(Json& entry, std::initializer_list<const char*> names) {
  // Erasing by name throws on anything but an object, so a malformed entry is left as it is and
  // stays part of the payload. Erasing an absent name does nothing.
  if (!entry.is_object()) return;
  for (const char* name : names) entry.erase(name);
}

// The signed text contains the Base64 form of the key, not its raw bytes: a `pub` of "QUJD" is
// signed as "admin:QUJD". Whoever adds a link must sign exactly this text.
std::string admin_link_text(std::string_view pub_text) {
  return "admin:" + std::string(pub_text);
}

}  // namespace

std::filesystem::path vault_path(const std::filesystem::path& data_folder) {
  return data_folder / "vault.json";
}

std::expected<Json, std::string> read_vault(const std::filesystem::path& data_folder) {
  const auto text = read_whole_file(vault_path(data_folder));
  if (!text) return std::unexpected("Could not read the vault: " + system_reason(text.error()));
  auto vault = read_json(*text);
  if (!vault) return fail(kDamaged);
  // JSON that is not an object, or that lacks `version`, gets the newer-version sentence too; the
  // damaged sentence is kept for text that does not parse.
  if (!vault->is_object() || get_text_field(*vault, "format") != kVaultFormat ||
      !is_integer_one(*vault)) {
    return fail(kNewerVersion);
  }
  return std::move(*vault);
}

Json signed_payload(const Json& vault) {
  // The erasing below works on this copy, so the caller's document keeps its salts and key rings.
  Json payload = vault;
  if (!payload.is_object()) return payload;
  // A signature cannot cover itself; leaving it out also lets an already signed vault be signed
  // again.
  payload.erase("signature");
  const auto people = payload.find("people");
  if (people != payload.end() && people->is_array()) {
    // Whatever is not named here stays signed. Replacing a person's `keyring` keeps the signature
    // valid, but changing their `grants` or adding a person requires a new one.
    for (Json& person : *people) erase_members(person, {"salt", "keyring", "mustChange"});
  }
  const auto recovery = payload.find("recovery");
  if (recovery != payload.end()) erase_members(*recovery, {"salt", "keyring"});
  return payload;
}

void sign_vault(Json& vault, const SigningKeyPair& admin_key) {
  if (!vault.is_object()) return;  // read_vault gives objects only
  // Computed from the document as it is now, so a later change to a signed member makes this
  // signature invalid.
  const std::string payload = canonical_json(signed_payload(vault));
  vault["signature"] = encode_base64(sign_message(admin_key, byte_span(payload)));
}

std::expected<void, std::string> verify_vault_signature(const Json& vault,
                                                        const PublicKey& admin_key) {
  // The key is checked before it is used, because a signature check says nothing useful under a
  // key that is not a proper signing key.
  if (!is_valid_signing_key(admin_key)) return fail(kNotTrusted);
  const auto signature = decode_base64(get_text_field(vault, "signature"));
  if (!signature) return std::unexpected(signature.error());
  if (signature->size() != kSignatureBytes) return fail(kNotTrusted);
  const std::string payload = canonical_json(signed_payload(vault));
  if (!verify_signature(admin_key, byte_span(payload), *signature)) return fail(kNotTrusted);
  return {};
}

// With links A, B, C and a key ring naming B, the search stops at index 1, C's `sig` is checked
// with B, and C is returned if `public` names it as `admin`. A key ring naming C checks no link
// and goes straight to that comparison. Links up to and including the starting one are not
// verified, since trust begins at the key ring's key.
std::expected<PublicKey, std::string> walk_admin_chain(const Json& vault,
                                                       const PublicKey& key_ring_admin) {
  const std::span<const Json> links = get_array_field(vault, "adminChain");
  // Compared as text, so a `pub` matches only when written exactly as encode_base64 writes it.
  const std::string start = encode_base64(key_ring_admin);
  std::size_t at = 0;
  while (at < links.size() && get_text_field(links[at], "pub") != start) ++at;
  // Also reached with an empty chain: without a link for the key ring's key there is nothing to
  // start from.
  if (at == links.size()) return fail(kNotTrusted);

  PublicKey current = key_ring_admin;
  for (++at; at < links.size(); ++at) {
    // Covers each key just before it vouches for the next. The last key vouches for no link, so
    // its check is left to verify_vault_signature.
    if (!is_valid_signing_key(current)) return fail(kNotTrusted);
    const auto signature = decode_base64(get_text_field(links[at], "sig"));
    if (!signature) return std::unexpected(signature.error());
    if (signature->size() != kSignatureBytes) return fail(kNotTrusted);
    const std::string pub_text = get_text_field(links[at], "pub");
    if (!verify_signature(current, byte_span(admin_link_text(pub_text)), *signature)) {
      return fail(kNotTrusted);
    }
    const auto next = public_key_from_base64(pub_text);
    if (!next) return std::unexpected(next.error());
    // Moves on only after the previous key's signature over this `pub` held, so trust passes one
    // link at a time.
    current = *next;
  }

  const auto public_keys = vault.find("public");
  const std::string admin_text =
      public_keys == vault.end() ? std::string() : get_text_field(*public_keys, "admin");
  // Ties the chain to the key in use: a chain ending at B while `public` names C is refused. A
  // missing `public` gives an empty text, which no encoded key equals.
  if (encode_base64(current) != admin_text) return fail(kNotTrusted);
  return current;
}

std::expected<Json, std::string> read_trusted_vault(const std::filesystem::path& data_folder,
                                                    const SessionKeys& keys) {
  auto vault = read_vault(data_folder);
  if (!vault) return vault;
  // Uses the session's trusted key without following the chain, so a vault signed by a different
  // admin key is refused here, even if the chain leads to it.
  if (auto trusted = verify_vault_signature(*vault, keys.trusted_admin_key); !trusted) {
    return std::unexpected(trusted.error());
  }
  return vault;
}

std::expected<Json, std::string> read_vault_as_admin(const std::filesystem::path& data_folder,
                                                     std::string_view role,
                                                     const SessionKeys& keys) {
  // Decided before the file is touched, so someone who is not an admin gets this sentence even
  // when the vault cannot be read.
  if (role != "admin" || !keys.admin_key) return fail("Only an admin can do that.");
  return read_trusted_vault(data_folder, keys);
}

std::string vault_file_text(const Json& vault) {
  // Texts made in code may hold broken UTF-8; they are written repaired, never refused.
  return vault.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::expected<void, std::string> write_vault(const std::filesystem::path& data_folder,
                                             const Json& vault) {
  return atomic_write(vault_path(data_folder), vault_file_text(vault), TempName::ReplaceExtension);
}

std::expected<std::vector<PublicKey>, std::string> collect_signing_keys(const Json& vault) {
  std::vector<PublicKey> keys;
  const auto public_keys = vault.find("public");
  // No `public` gives an empty list and not an error, so callers must be ready for no keys at all.
  if (public_keys == vault.end()) return keys;
  // The order is kept in the result, `signing` before `signingNext`. One unusable key fails the
  // whole call instead of being skipped.
  for (const char* name : {"signing", "signingNext"}) {
    const std::string text = get_text_field(*public_keys, name);
    if (text.empty()) continue;
    const auto key = public_key_from_base64(text);
    if (!key) return std::unexpected(key.error());
    if (!is_valid_signing_key(*key)) return fail(kDamaged);
    keys.push_back(*key);
  }
  return keys;
}

// Keeps two outcomes apart: an empty optional means the person was not given this key, an error
// means a grant is there but does not yield one.
std::expected<std::optional<SecretKey>, std::string> open_grant(const Json& person,
                                                                std::string_view name,
                                                                const BoxKeyPair& person_keys) {
  if (!person.is_object()) return std::nullopt;
  const auto grants = person.find("grants");
  if (grants == person.end() || !grants->is_object()) return std::nullopt;
  const auto grant = grants->find(name);
  if (grant == grants->end() || !grant->is_string()) return std::nullopt;
  auto opened = open_sealed_key(person_keys, grant->get_ref<const std::string&>());
  if (!opened) return std::unexpected(opened.error());
  // Opening the seal does not settle the length, so the bytes go through key_from_bytes before
  // they count as a key.
  auto key = key_from_bytes(opened->bytes());
  if (!key) return std::unexpected(key.error());
  return std::optional<SecretKey>(std::move(*key));
}

}  // namespace lw
