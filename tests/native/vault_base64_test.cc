#include "vault/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace lw {
namespace {

constexpr const char* kBadBase64 = "The vault is damaged (bad base64).";

TEST(VaultBase64, EncodesAndDecodesTheStandardVectors) {
  // The test vectors of the Base64 standard, plus bytes that use "+" and "/".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\x00\x00", 2), "AAA="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encode_base64(bytes), text) << text;
    const auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded.has_value()) << text;
    EXPECT_EQ(*decoded, bytes) << text;
  }
}

TEST(VaultBase64, LongInputHasNoLineBreaks) {
  const std::string bytes(300, 'x');
  const std::string text = encode_base64(bytes);
  EXPECT_EQ(text.size(), 400u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(decode_base64(text).value(), bytes);
}

TEST(VaultBase64, RefusesEveryLooseForm) {
  const std::string cases[] = {
      "Zg",            // padding left out
      "Zm8",           // padding left out
      "Zg=",           // padding cut short
      "Zh==",          // trailing bits not zero ("f" is Zg==)
      "Zm9=",          // trailing bits not zero ("fo" is Zm8=)
      "Z===",          // one character cannot carry a byte
      "====",          // padding only
      "Zm9v====",      // padding where none is needed
      "Zm9vYmFy=",     // padding after a whole group
      "Zg==Zg==",      // padding in the middle
      "Zm=v",          // "=" before the last characters
      "Zm9vYg=A",      // data after the padding
      "Zm9v\n",        // line break
      "Zm9v\r\nYmFy",  // line break inside
      " Zm9v",         // white space
      "Zm 9",          // white space inside
      "Zm-_",          // URL-safe alphabet
      "Zm9\xc3",       // not ASCII
      "\xff\xff\xff\xff",  // not ASCII, where a lax reader sees "////"
      "Zg\xbd=",       // not ASCII before the padding
      std::string("Zm9\0", 4),
  };
  for (const std::string& text : cases) {
    const auto decoded = decode_base64(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error(), kBadBase64) << text;
    const auto secret = decode_base64_secret(text);
    ASSERT_FALSE(secret.has_value()) << text;
    EXPECT_EQ(secret.error(), kBadBase64) << text;
  }
}

TEST(VaultBase64, SecretFormsMatchThePlainOnes) {
  const std::string bytes = "\x01\x02\x03 a secret of any length \xff";
  const auto span =
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const SecretBytes text = encode_base64_secret(span);
  EXPECT_EQ(text.view(), encode_base64(bytes));
  const auto decoded = decode_base64_secret(text.view());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->view(), bytes);

  const auto empty = decode_base64_secret("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace lw
