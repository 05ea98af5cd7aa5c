// The shipped executable must carry nothing of the test build: no WebKit automation, no test
// commands or pages, and none of the test build's environment hooks (recording opener, event
// log, start page). Their names are searched for in the executable's bytes, so code that is
// merely unreachable still counts as present.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

#ifdef LEDGERWICK_EXE
const std::string kExecutable = LEDGERWICK_EXE;
#else
const std::string kExecutable;
#endif

TEST(ShippedBinary, CarriesNoTestBuildCommandsHooksOrAutomation) {
  if (kExecutable.empty()) GTEST_SKIP() << "the ledgerwick executable is not built here";
  std::ifstream in(kExecutable, std::ios::binary);
  ASSERT_TRUE(in) << kExecutable;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(bytes.size(), 0u);
  for (const char* marker : {
           "webkit_web_context_set_automation_allowed",  // WebDriver may drive the view
           "__test_touch",                              // the test commands
           "/__test/",                                  // the test pages
           "LEDGERWICK_TEST_OPENER_LOG",                // the recording opener
           "LEDGERWICK_TEST_EVENT_LOG",                 // the window-destroyed record
           "LEDGERWICK_TEST_START_PAGE",                // a start page chosen from outside
       }) {
    EXPECT_EQ(bytes.find(marker), std::string::npos) << marker;
  }
  // The check itself can see strings the shipped app does carry. The control is a format that
  // the app hands to fprintf, so it stays one run of bytes at any optimisation level (a short
  // text copied into a std::string may be built from immediates instead).
  EXPECT_NE(bytes.find("error while running %s: the application ended with status %d"), std::string::npos);
}

}  // namespace
