// Call-chain files under hostile content and names: malformed lines stop the run with the
// parser's message and the file's name (whatever the line ends and the line length), and
// end-point names up to the longest file name the system allows are written and read back.
#include "stats/call_chain/file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stats/call_chain/cchain_cache.h"
#include "support/fatal_message.h"
#include "support/temp_folder.h"
#include "utils/report.h"

namespace vandrel {
namespace {

using testing_support::fatal_message;
using testing_support::TempFolder;

class CChainFileTest : public ::testing::Test {
 protected:
  std::optional<EndPointCChains> read(const std::string& path) {
    IoError error;
    return read_cchain_file(path, &error, report);
  }

  RunReport report;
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
    EXPECT_EQ(fatal_message([&] { read(path); }),
              c.message + "\nin the call-chain file '" + path + "'");
  }
}

TEST_F(CChainFileTest, OnlyLineFeedsAndCarriageReturns) {
  const std::string path = dir.file("ep.cchain");
  ASSERT_FALSE(write_string_to_file(path, "\r\n\r\n\n\r\r\n"));
  const auto entry = read(path);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->chains.empty());
}

// A file that cannot be opened is no fatal error: the error goes back to the caller, and one
// console line tells which file it was and why.
TEST_F(CChainFileTest, FileThatCannotBeOpenedIsPrinted) {
  const std::string path = dir.file("gone.cchain");
  IoError error;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(read_cchain_file(path, &error, report));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Failed to open file '" + path +
                "' with error: Os { code: 2, kind: NotFound, message: \"No such file or "
                "directory\" }\n");
  EXPECT_EQ(error.description(), "No such file or directory (os error 2)");

  // A path with a NUL byte names no file (the byte shown escaped on the console).
  const std::string cut = path + std::string("\0x", 2);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(read_cchain_file(cut, &error, report));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Failed to open file '" + path + "\\u0000x" +
                "' with error: Custom { kind: InvalidInput, error: \"file name contained an "
                "unexpected NUL byte\" }\n");
  EXPECT_EQ(error.code, kNulByteInPath);
  EXPECT_EQ(report.text(), "");
}

// A key's line reads back as the key unless a name in it holds what the line's format uses or
// drops: line ends, separators, direction brackets, white space at its ends, a leading "#".
TEST_F(CChainFileTest, KeyReadsBackFromItsLineUnlessANameBreaksIt) {
  constexpr auto kIn = CallDirection::Inbound;
  constexpr auto kOut = CallDirection::Outbound;
  constexpr auto kUnk = CallDirection::Unknown;
  const struct {
    Call call;  // below A/x [Inbound]
    std::string label;
    bool reads_back;
  } cases[] = {
      {{"B", "y", kOut}, "", true},
      {{"B", "GET /a/b?c=1", kUnk}, "", true},  // a method may hold "/"
      {{"B [Outbound]", "y", kOut}, "", true},  // a process name "["
      {{"B", "", kOut}, " [B, C]", true},
      {{"", "y", kIn}, "", true},
      {{"B\u00e9", "y\tz", kOut}, " [\u00e9]", true},  // other bytes inside a name too
      {{"B", "y\nz", kOut}, "", false},
      {{"B", "y\r\nz", kOut}, "", false},
      {{"B & C", "y", kOut}, "", false},
      {{"B", "y | z", kOut}, "", false},
      {{"B", "y [Inbound]", kOut}, "", false},
      {{"B", "y [Outbound]", kUnk}, "", false},
      {{"B", "y[", kOut}, "", false},
      {{"B", "GET /a?c=[1]", kUnk}, "", false},
      {{"B/C", "y", kOut}, "", false},
      {{" B", "y", kOut}, "", false},
      {{"B", "y\u00a0", kUnk}, "", false},
      {{"B", "y", kOut}, " [B&C]", false},
      {{"B", "y", kOut}, "[B]", false},
      {{"B", "y", kOut}, " ", false},
      {{"B", "\xff", kOut}, "", false},
  };
  std::string scratch;
  for (const auto& c : cases) {
    const CChainStatsKey key{{{"A", "x", kIn}, c.call}, c.label, true};
    EXPECT_EQ(reads_back_from_file(key, scratch), c.reads_back)
        << c.call.process << "/" << c.call.method << " label '" << c.label << "'";
  }
  // The first call's process begins the line: a "#" there makes it a comment.
  EXPECT_FALSE(reads_back_from_file(CChainStatsKey{{{"#A", "x", kIn}}, "", false}, scratch));
  EXPECT_TRUE(reads_back_from_file(CChainStatsKey{{{"A#", "x", kIn}}, "", false}, scratch));
}

// The temporary file of a write must not need a longer name than the file itself.
TEST_F(CChainFileTest, LongestEndPointNameIsWrittenAndReadBack) {
  const std::string key(255 - std::string(".cchain").size(), 'k');
  const CChainStatsKey chain{{{"A", "x", CallDirection::Inbound}}, "", true};
  {
    CChainEndPointCache cache(dir.path(), report);
    cache.create_update_entry(key, {chain});
    ASSERT_NO_THROW(cache.release());
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{key + ".cchain"});
  CChainEndPointCache cache(dir.path(), report);
  const EndPointCChains* entry = cache.get_entry(key);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->chains, std::vector<CChainStatsKey>{chain});
}

}  // namespace
}  // namespace vandrel
