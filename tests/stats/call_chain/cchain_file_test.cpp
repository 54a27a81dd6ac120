// Call-chain files under hostile content and names: malformed lines stop the run with the
// parser's message (whatever the line ends and the line length), and end-point names up to
// the longest file name the system allows are written and read back.
#include "stats/call_chain/file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stats/call_chain/cchain_cache.h"
#include "stats/stats_test_support.h"
#include "support/temp_folder.h"
#include "utils/report.h"

namespace vandrel {
namespace {

using testing::expect_fatal;
using testing_support::TempFolder;

class CChainFileTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_report(); }
  void TearDown() override { clear_report(); }
  TempFolder dir;
};

TEST_F(CChainFileTest, MalformedLinesStopTheRun) {
  const std::string big(1 << 20, 'm');
  struct Case {
    std::string content;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"A/x & & \nB & & ", "Failed to unpack 'B' in a process/operation pair."},
      {"A/x & & \r\nB\r\n", "Failed to unpack 'B' in a process/operation pair."},
      {"A/x | y [Inbound] & & \r\n",
       "Failed to unpack ' y [Inbound]' in a process/operation pair."},
      {"A/x & & maybe\r\n", "Expected *LEAF* or empty string. Found maybe"},
      {"# fine\n\nA/x & & *LEAF*x & more", "Expected *LEAF* or empty string. Found *LEAF*x"},
      {"A/x & & \n" + big + " & & \n",
       "Failed to unpack '" + big + "' in a process/operation pair."},
      {"A/x & & \r\nA/y & & " + big + "\r\n", "Expected *LEAF* or empty string. Found " + big},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("ep.cchain");
    ASSERT_FALSE(write_string_to_file(path, c.content));
    IoError error;
    expect_fatal([&] { read_cchain_file(path, &error); }, c.message);
  }
}

TEST_F(CChainFileTest, OnlyLineFeedsAndCarriageReturns) {
  const std::string path = dir.file("ep.cchain");
  ASSERT_FALSE(write_string_to_file(path, "\r\n\r\n\n\r\r\n"));
  IoError error;
  const auto entry = read_cchain_file(path, &error);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->chains.empty());
}

// The temporary file of a write must not need a longer name than the file itself.
TEST_F(CChainFileTest, LongestEndPointNameIsWrittenAndReadBack) {
  const std::string key(255 - std::string(".cchain").size(), 'k');
  const CChainStatsKey chain{{{"A", "x", CallDirection::Inbound}}, "", true};
  {
    CChainEndPointCache cache(dir.path());
    cache.create_update_entry(key, {chain});
    ASSERT_NO_THROW(cache.release());
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{key + ".cchain"});
  CChainEndPointCache cache(dir.path());
  const EndPointCChains* entry = cache.get_entry(key);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->chains, std::vector<CChainStatsKey>{chain});
}

}  // namespace
}  // namespace vandrel
