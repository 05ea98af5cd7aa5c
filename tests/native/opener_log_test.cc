/*
 * Checks the opener log by reading the file back: each call adds one line holding a JSON object
 * with op and target, and a log that cannot be written gives an error naming the path and the
 * system's reason.
 */
#include "main/opener_log.h"

#include <nlohmann/json.hpp>

#include "data_folder_fixture.h"

namespace lw {
namespace {
namespace fs = std::filesystem;

class OpenerLog : public testing::ScratchTest {};

TEST_F(OpenerLog, AppendsOneJsonLinePerCall) {
  const fs::path log = root / "opener.log";
  ASSERT_TRUE(append_opener_record(log, "open", "/data/My Ledger"));
  ASSERT_TRUE(append_opener_record(log, "reveal", "/data/Invoices/A \"B\".pdf"));
  ASSERT_TRUE(append_opener_record(log, "uri", "mailto:a@b.c?subject=x%20y"));
  ASSERT_TRUE(append_opener_record(log, "open", "/data/caf\xE9"));  // not UTF-8

  std::istringstream lines(get(log));
  std::vector<nlohmann::json> records;
  // parse throws on a line that is not whole JSON, so a record broken over two lines fails here.
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0], (nlohmann::json{{"op", "open"}, {"target", "/data/My Ledger"}}));
  EXPECT_EQ(records[1]["target"], "/data/Invoices/A \"B\".pdf");
  EXPECT_EQ(records[2], (nlohmann::json{{"op", "uri"}, {"target", "mailto:a@b.c?subject=x%20y"}}));
  // The lone byte E9 is not valid UTF-8 and comes back as U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(records[3]["target"], "/data/caf\xEF\xBF\xBD");
}

TEST_F(OpenerLog, UnwritableLogIsAFailureNotASilentSuccess) {
  // A folder at the log's path makes opening it for writing fail.
  fs::create_directory(root / "opener.log");
  auto r = append_opener_record(root / "opener.log", "open", "/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not write " + (root / "opener.log").string() + ": Is a directory");
}

}  // namespace
}  // namespace lw
