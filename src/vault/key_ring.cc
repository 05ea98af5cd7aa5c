/*
 * Seals a person's secret key and the admin public key under a password key, and opens them again.
 * Sealing builds a small JSON object by hand, encrypts it bound to the person's id and returns
 * Base64; lock_key_ring puts a new salt and the key derivation in front of that. Opening goes the
 * other way: Base64, decryption, KeyRingReader, then decoding and length checks of both keys. The
 * plaintext and the secret's text stay in SecretBytes throughout, which is why neither direction
 * uses the JSON library.
 */
#include "vault/key_ring.h"

#include <array>
#include <cstring>

#include "vault/base64.h"

namespace lw {
namespace {

constexpr const char* kDamaged = "The vault is damaged.";
constexpr std::size_t kSaltBytes = 16;
// Bounds the recursion of skip_value, and so the stack. A member's value starts at depth 1, so 64
// arrays inside one another pass when the innermost is empty, while a value inside the 64th is
// refused.
constexpr std::size_t kMaxDepth = 64;

// Ties a ring to its owner: for the id "p1" the text is "keyring:p1". A ring copied to another
// person's record does not decrypt there, even under the same password key. Changing the prefix
// would lock out the rings already written.
std::string associated_text(std::string_view person_id) {
  return "keyring:" + std::string(person_id);
}

// Reads the key-ring plaintext, a JSON object, decoding every text straight into a wiping
// buffer: a general JSON parser would leave copies of the secret's text in freed memory.
// Members other than `secret` and `adminPub` are checked for form and passed over.
class KeyRingReader {
 public:
  // Keeps a view, so the plaintext must outlive the reader. The position starts at 0 and is not
  // set back, so one reader serves one read.
  explicit KeyRingReader(std::string_view text) : text_(text) {}

  // True when the whole text is one JSON object; `secret` and `admin_pub` then hold the
  // last text given for each (empty when missing or not a text).
  bool read(SecretBytes& secret, SecretBytes& admin_pub) {
    skip_space();
    if (!take('{')) return false;
    skip_space();
    if (!take('}')) {
      do {
        skip_space();
        SecretBytes key;
        if (!read_string(key)) return false;
        skip_space();
        if (!take(':')) return false;
        skip_space();
        // The name is compared after decoding, so one written with escapes matches too. Names are
        // read into a wiping buffer because it is not yet known what they hold.
        SecretBytes* target = key.view() == "secret"     ? &secret
                              : key.view() == "adminPub" ? &admin_pub
                                                         : nullptr;
        if (target != nullptr && peek() == '"') {
          if (!read_string(*target)) return false;
        } else {
          // Clears what an earlier member of the same name left, so the last one counts in this
          // case as well: "secret" given first as a text and then as null ends up empty.
          if (target != nullptr) *target = SecretBytes();
          if (!skip_value(1)) return false;
        }
        // After a comma the loop demands another name, so a comma just before the closing brace
        // fails in read_string.
        skip_space();
      } while (take(','));
      if (!take('}')) return false;
    }
    skip_space();
    // Anything but white space after the object makes the whole text invalid.
    return at_ == text_.size();
  }

 private:
  // The zero given at the end matches no character the callers look for, so they need no bounds
  // check of their own.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  // Moves on only when the character matches, so it serves both for required characters and, with
  // the result ignored, for optional ones.
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool read_hex4(std::uint32_t& value) {
    // The position does not pass the end of the text, so this subtraction cannot wrap.
    if (text_.size() - at_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // One "\u" escape (with its second half for a surrogate pair) as UTF-8.
  bool read_unicode(std::uint8_t* out, std::size_t& n) {
    std::uint32_t code = 0;
    if (!read_hex4(code)) return false;
    // A low surrogate may not come first; a valid one is consumed below together with its high
    // half.
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      std::uint32_t low = 0;
      if (!take('\\') || !take('u') || !read_hex4(low) || low < 0xDC00 || low > 0xDFFF) {
        return false;
      }
      // Each half carries 10 bits above an offset of 0x10000. For D83D and DE00 that is 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    // The lead byte tells the length, and each following byte carries 6 bits: 0xE9 becomes C3 A9.
    // An escape of 6 characters gives at most 3 bytes and a pair of 12 gives 4, so the buffer
    // sized in read_string is large enough without a check here.
    if (code < 0x80) {
      out[n++] = static_cast<std::uint8_t>(code);
    } else if (code < 0x800) {
      out[n++] = static_cast<std::uint8_t>(0xC0 | (code >> 6));
      out[n++] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out[n++] = static_cast<std::uint8_t>(0xE0 | (code >> 12));
      out[n++] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
      out[n++] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    } else {
      out[n++] = static_cast<std::uint8_t>(0xF0 | (code >> 18));
      out[n++] = static_cast<std::uint8_t>(0x80 | ((code >> 12) & 0x3F));
      out[n++] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
      out[n++] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    }
    return true;
  }

  // A JSON string, decoded into `out`. A decoded text is never longer than its source.
  bool read_string(SecretBytes& out) {
    if (!take('"')) return false;
    // Sized for all the remaining text at once, so the buffer does not have to grow and move a
    // half-read secret. `out` is replaced only once the closing quote is found; on failure it
    // keeps its old content.
    SecretBytes decoded(text_.size() - at_);
    std::size_t n = 0;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') {
        decoded.shrink(n);
        out = std::move(decoded);
        return true;
      }
      // JSON allows control characters only as escapes. Bytes from 0x80 up are copied as they
      // stand.
      if (c < 0x20) return false;
      if (c != '\\') {
        decoded.data()[n++] = c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escape = text_[at_++];
      switch (escape) {
        case '"': case '\\': case '/': decoded.data()[n++] = static_cast<std::uint8_t>(escape); break;
        case 'b': decoded.data()[n++] = '\b'; break;
        case 'f': decoded.data()[n++] = '\f'; break;
        case 'n': decoded.data()[n++] = '\n'; break;
        case 'r': decoded.data()[n++] = '\r'; break;
        case 't': decoded.data()[n++] = '\t'; break;
        case 'u':
          if (!read_unicode(decoded.data(), n)) return false;
          break;
        default: return false;
      }
    }
    return false;
  }

  bool skip_digits() {
    const std::size_t start = at_;
    while (peek() >= '0' && peek() <= '9') ++at_;
    // At least one digit is required, which refuses "1." and "1e".
    return at_ > start;
  }

  bool skip_number() {
    take('-');
    // A leading 0 must stand alone. In "012" the number ends after the 0, and the caller then
    // fails on the 1, where it wants a comma or a closing bracket.
    if (!take('0') && !skip_digits()) return false;
    if (take('.') && !skip_digits()) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      // The sign is optional, and at most one is taken.
      if (!take('+')) take('-');
      if (!skip_digits()) return false;
    }
    return true;
  }

  bool skip_literal(std::string_view word) {
    // Near the end substr gives a shorter piece, which then differs from the word.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // Passes over one value, chosen by its first character, with the same strictness as the parts
  // that are kept. The position is left just behind the value; white space there is the caller's
  // to skip.
  bool skip_value(std::size_t depth) {
    if (depth > kMaxDepth) return false;
    const char c = peek();
    if (c == '"') {
      SecretBytes ignored;
      return read_string(ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++at_;
      skip_space();
      // The empty container is settled here because the loop below demands an element each time
      // round. That also refuses "[1,]", where the bracket is taken for a number.
      if (take(close)) return true;
      do {
        skip_space();
        if (c == '{') {
          SecretBytes ignored;
          if (!read_string(ignored)) return false;
          skip_space();
          if (!take(':')) return false;
          skip_space();
        }
        if (!skip_value(depth + 1)) return false;
        skip_space();
      } while (take(','));
      return take(close);
    }
    if (c == 't') return skip_literal("true");
    if (c == 'f') return skip_literal("false");
    if (c == 'n') return skip_literal("null");
    // Whatever matched nothing above ends here, the end of the text included, and fails for want
    // of a digit.
    return skip_number();
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::expected<std::string, std::string> seal_key_ring(Platform& platform,
                                                      const SecretKey& password_key,
                                                      std::string_view person_id,
                                                      const SecretKey& secret,
                                                      const PublicKey& admin_pub) {
  const SecretBytes secret_text = encode_base64_secret(secret.bytes());
  // Base64 text has no characters that JSON must escape, so the pieces can be joined as they are.
  // The admin key is public and may sit in an ordinary string; the secret's text is copied
  // straight into the wiping buffer below.
  const std::string head = R"({"adminPub":")" + encode_base64(admin_pub) + R"(","secret":")";
  constexpr std::string_view tail = R"("})";
  SecretBytes plaintext(head.size() + secret_text.size() + tail.size());
  std::memcpy(plaintext.data(), head.data(), head.size());
  std::memcpy(plaintext.data() + head.size(), secret_text.data(), secret_text.size());
  std::memcpy(plaintext.data() + head.size() + secret_text.size(), tail.data(), tail.size());
  auto blob = aead_encrypt(platform, password_key, associated_text(person_id), plaintext.bytes());
  if (!blob) return std::unexpected(blob.error());
  return encode_base64(*blob);
}

std::expected<LockedKeyRing, std::string> lock_key_ring(Platform& platform,
                                                        std::string_view password,
                                                        const KdfParams& params,
                                                        std::string_view person_id,
                                                        const SecretKey& secret,
                                                        const PublicKey& admin_pub) {
  // A new salt for each call gives a different password key even when the password is unchanged.
  // It is not secret and is returned beside the ring, since the key cannot be derived again
  // without it. `params` is not returned, so the caller has to keep the values it passed.
  std::array<std::uint8_t, kSaltBytes> salt{};
  if (auto drawn = fill_random(platform, salt); !drawn) return std::unexpected(drawn.error());
  auto password_key = derive_password_key(password, salt, params);
  if (!password_key) return std::unexpected(password_key.error());
  auto ring = seal_key_ring(platform, *password_key, person_id, secret, admin_pub);
  if (!ring) return std::unexpected(ring.error());
  return LockedKeyRing{encode_base64(salt), std::move(*ring)};
}

std::expected<OpenedKeyRing, std::string> open_key_ring(const SecretKey& password_key,
                                                        std::string_view person_id,
                                                        std::string_view keyring_text,
                                                        std::string_view wrong_password) {
  const auto blob = decode_base64(keyring_text);
  if (!blob) return std::unexpected(blob.error());
  const auto plaintext = aead_decrypt(password_key, byte_span(*blob), associated_text(person_id));
  // Every decryption failure gets the caller's wording, since a wrong password cannot be told from
  // an altered ring. Text that is not Base64 has already been reported as such above.
  if (!plaintext) return std::unexpected(std::string(wrong_password));

  SecretBytes secret_text;
  SecretBytes admin_text;
  // From here on the tag has verified, so a failure means the sealed content itself is malformed
  // and not that the password was wrong. The reader looks into `plaintext`, while both results are
  // copies in buffers of their own.
  if (!KeyRingReader(plaintext->view()).read(secret_text, admin_text)) {
    return std::unexpected(std::string(kDamaged));
  }
  auto secret_bytes = decode_base64_secret(secret_text.view());
  if (!secret_bytes) return std::unexpected(secret_bytes.error());
  // A missing secret arrives here as empty text, and the demand for exactly 32 bytes keeps it from
  // passing as a key. The admin key below meets the same length check.
  auto secret = key_from_bytes(secret_bytes->bytes());
  if (!secret) return std::unexpected(secret.error());
  auto admin_pub = public_key_from_base64(admin_text.view());
  if (!admin_pub) return std::unexpected(admin_pub.error());
  return OpenedKeyRing{std::move(*secret), *admin_pub};
}

}  // namespace lw
