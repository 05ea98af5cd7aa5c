/*
 * Checks the script that bridge_script builds around a token by searching the finished text for
 * the values filled in and for placeholders left behind, then checks percent_decode on its own
 * with a table.
 */
#include "host/bridge_script.h"
#include "main/headers.h"

#include <gtest/gtest.h>

namespace lw {
namespace {

TEST(BridgeScript, HoldsTheTokenOnceAndDefinesTheGlobal) {
  const std::string script = bridge_script("feedface");
  EXPECT_NE(script.find("const token = 'feedface';"), std::string::npos);
  EXPECT_EQ(script.find("@TOKEN@"), std::string::npos);
  // First and last place are the same, so the token stands there just once; the search above has
  // already shown that it is there at all.
  EXPECT_EQ(script.find("feedface"), script.rfind("feedface"));
  EXPECT_NE(script.find("'__LEDGERWICK__'"), std::string::npos);
}

TEST(BridgeScript, CarriesTheBodyCeilings) {
  const std::string script = bridge_script("feedface");
  EXPECT_EQ(script.find("@CEILINGS@"), std::string::npos);
  EXPECT_NE(script.find(R"("save_template":[52428800,"The template is larger than 50 MB."])"),
            std::string::npos);
  // The empty name carries the 2 GB limit that body_ceiling gives a command such as save_data.
  EXPECT_NE(script.find(R"("":[2147483648,"The request is larger than 2 GB."])"),
            std::string::npos);
}

TEST(UrlPathDecode, Table) {
  // A percent sign without two hex digits after it stays as it is: in "%%41" the first is kept and
  // "%41" becomes "A". A plus is never a space.
  const std::pair<const char*, std::string> cases[] = {
      {"/Caf%C3%A9", "/Caf\xC3\xA9"}, {"100%", "100%"},   {"%zz", "%zz"},
      {"%%41", "%A"},                  {"a+b", "a+b"},     {"%2e%2E", ".."},
      {"%4", "%4"},                    {"%", "%"},         {"/a%2Fb", "/a/b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

}  // namespace
}  // namespace lw
