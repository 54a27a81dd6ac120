#include "stats/call_chain/cchain_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stats/call_chain/file.h"
#include "support/fatal_message.h"
#include "support/report_sections.h"
#include "support/temp_folder.h"
#include "utils/fs.h"
#include "utils/report.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using testing_support::fatal_message;
using testing_support::section_lines;
using testing_support::TempFolder;

constexpr auto kIn = CallDirection::Inbound;
constexpr auto kOut = CallDirection::Outbound;

CChainStatsKey key_ab(bool leaf, std::string label = "") {
  return CChainStatsKey{{{"A", "x", kIn}, {"B", "y", kOut}}, std::move(label), leaf};
}
CChainStatsKey key_a() {
  return CChainStatsKey{{{"A", "x", kIn}}, "", false};
}

std::string read_text(const std::string& path) {
  std::string text;
  EXPECT_FALSE(read_whole_file(path, text)) << path;
  return text;
}

void write_text(const std::string& path, const std::string& text) {
  ASSERT_FALSE(write_string_to_file(path, text)) << path;
}

class CChainCacheTest : public ::testing::Test {
 protected:
  std::optional<EndPointCChains> read(const std::string& path) {
    IoError error;
    return read_cchain_file(path, &error, report);
  }
  std::vector<std::string> lines(std::string_view section) const {
    return section_lines(report, section);
  }

  RunReport report;
  TempFolder dir;
};

TEST_F(CChainCacheTest, EndPointKeyReplacesPathAndSeparatorCharacters) {
  EXPECT_EQ(CChainEndPointCache::str_to_cache_key("svc/GET /api/orders"), "svc_GET _api_orders");
  EXPECT_EQ(CChainEndPointCache::str_to_cache_key("a:b;c\\d e"), "a_b_c_d e");
}

TEST_F(CChainCacheTest, FolderIsMadeCanonicalOrFatal) {
  fs::create_directory(dir.path() / "sub");
  CChainEndPointCache cache(dir.path() / "sub" / ".." / "sub", report);
  EXPECT_EQ(cache.folder(), fs::canonical(dir.path() / "sub"));

  const std::string missing = dir.file("nope");
  EXPECT_EQ(fatal_message([&] { CChainEndPointCache bad(missing, report); }),
            "Failed to build a Call-Chain cache from folder '" + missing +
                "'. Did you set the -c flag correctly?");
}

TEST_F(CChainCacheTest, FileWithBlankCommentAndCrlfLines) {
  write_text(dir.file("ep.cchain"),
             "# known chains\r\n"
             "\r\n"
             "  A/x [Inbound] & &   \r\n"
             "   \t\n"
             "\xE2\x80\x83# indented comment\n"
             "A/x [Inbound] | B/y [Outbound] & &  *LEAF*");
  const auto entry = read(dir.file("ep.cchain"));
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->modified);
  EXPECT_EQ(entry->chains, (std::vector<CChainStatsKey>{key_a(), key_ab(true)}));
}

TEST_F(CChainCacheTest, LineOfOneMegabyte) {
  const std::string method(1 << 20, 'm');
  write_text(dir.file("big.cchain"), "A/" + method + " [Inbound] & & \n");
  const auto entry = read(dir.file("big.cchain"));
  ASSERT_TRUE(entry);
  ASSERT_EQ(entry->chains.size(), 1u);
  EXPECT_EQ(entry->chains[0].call_chain[0].method, method);
}

TEST_F(CChainCacheTest, LineThatIsNotUtf8IsFatal) {
  const std::string path = dir.file("bad.cchain");
  write_text(path, "A/x & & \nA/\xff & & \n");
  EXPECT_EQ(fatal_message([&] { read(path); }),
            "Failed to read a line of the call-chain file: " + path);
}

TEST_F(CChainCacheTest, MissingFileIsReportedOnce) {
  CChainEndPointCache cache(dir.path(), report);
  EXPECT_EQ(cache.get_entry("svc_GET _api_orders"), nullptr);
  EXPECT_EQ(cache.get_entry("svc_GET _api_orders"), nullptr);
  const std::string path = (cache.folder() / "svc_GET _api_orders.cchain").string();
  EXPECT_EQ(lines("Details"),
            std::vector<std::string>{"Could not find '" + path + "' so no call-chain available"});
  cache.release();
  EXPECT_TRUE(dir.names().empty());
}

TEST_F(CChainCacheTest, UnreadableFileIsAnIssueAndIsReplacedOnUpdate) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = dir.file("ep.cchain");
  write_text(path, "A/x & & ");
  ::chmod(path.c_str(), 0);
  {
    CChainEndPointCache cache(dir.path(), report);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(cache.get_entry("ep"), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Failed to open file"),
              std::string::npos);
    EXPECT_EQ(lines("Issues"),
              std::vector<std::string>{
                  "Loading of entry 'ep' failed with error: Permission denied (os error 13)"});
    cache.create_update_entry("ep", {key_a()});
  }
  ::chmod(path.c_str(), 0644);
  EXPECT_EQ(read_text(path), "A/x [Inbound] & & ");
}

TEST_F(CChainCacheTest, FirstRunWritesNewFilesAtRelease) {
  CChainEndPointCache cache(dir.path(), report);
  cache.create_update_entry("A_x", {key_a(), key_ab(false), key_ab(true)});
  const EndPointCChains* entry = cache.get_entry("A_x");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->modified);
  EXPECT_TRUE(dir.names().empty());  // nothing is written before the release
  cache.release();
  EXPECT_EQ(read_text(dir.file("A_x.cchain")),
            "A/x [Inbound] & & \n"
            "A/x [Inbound] | B/y [Outbound] & & \n"
            "A/x [Inbound] | B/y [Outbound] & &  *LEAF*");
  // The atomic write leaves no temporary file behind.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"A_x.cchain"});
}

TEST_F(CChainCacheTest, SecondRunOverSameChainsChangesNothing) {
  {
    CChainEndPointCache cache(dir.path(), report);
    cache.create_update_entry("A_x", {key_a(), key_ab(true)});
  }  // the destructor releases
  // A hand-added comment shows whether the file is rewritten.
  const std::string path = dir.file("A_x.cchain");
  write_text(path, "# mine\n" + read_text(path));
  {
    CChainEndPointCache cache(dir.path(), report);
    cache.create_update_entry("A_x", {key_ab(true), key_a()});
    EXPECT_FALSE(cache.get_entry("A_x")->modified);
  }
  EXPECT_TRUE(read_text(path).starts_with("# mine\n"));
  EXPECT_EQ(lines("Details").size(), 1u);  // only the first run missed the file
}

TEST_F(CChainCacheTest, CachingLabelRoundTripsSoTheChainIsKnownNextRun) {
  const CChainStatsKey labelled = key_ab(true, " [B]");
  {
    CChainEndPointCache cache(dir.path(), report);
    cache.create_update_entry("A_x", {labelled});
  }
  const std::string path = dir.file("A_x.cchain");
  const std::string written = "A/x [Inbound] | B/y [Outbound] &  [B]&  *LEAF*";
  EXPECT_EQ(read_text(path), written);
  {
    CChainEndPointCache cache(dir.path(), report);
    const EndPointCChains* loaded = cache.get_entry("A_x");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->chains, std::vector<CChainStatsKey>{labelled});
    cache.create_update_entry("A_x", {labelled});
    EXPECT_FALSE(cache.get_entry("A_x")->modified);
  }
  EXPECT_EQ(read_text(path), written);
}

TEST_F(CChainCacheTest, UpdateChainsAppendsOnlyUnknownKeysInOrder) {
  EndPointCChains entry{{key_a()}, false};
  entry.update_chains({key_a()});
  EXPECT_FALSE(entry.modified);
  entry.update_chains({key_ab(true), key_a(), key_ab(false)});
  EXPECT_TRUE(entry.modified);
  EXPECT_EQ(entry.chains, (std::vector<CChainStatsKey>{key_a(), key_ab(true), key_ab(false)}));
}

TEST_F(CChainCacheTest, FatalErrorStillWritesChangedFiles) {
  try {
    CChainEndPointCache cache(dir.path(), report);
    cache.create_update_entry("A_x", {key_a()});
    fatal("stop");
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "stop");
  }
  EXPECT_EQ(read_text(dir.file("A_x.cchain")), "A/x [Inbound] & & ");
}

TEST_F(CChainCacheTest, WriteFailures) {
  const EndPointCChains entry{{key_a()}, true};
  DurableFiles batch;
  EXPECT_EQ(
      fatal_message([&] { entry.write_call_chain(batch, dir.path(), std::string("a\0b", 3)); }),
      "Failed to write cchain-files.");
  EXPECT_EQ(fatal_message([&] { entry.write_call_chain(batch, dir.path() / "missing", "a"); }),
            "Failed to write cchain-files.");
  EXPECT_EQ(fatal_message([&] { entry.write_call_chain(batch, dir.path(), "a\xff"); }),
            "Path \"" + dir.file("a") + "\\xFF.cchain\" is not valid UTF-8 text");
  EXPECT_FALSE(batch.commit().has_value());
  EXPECT_TRUE(dir.names().empty());

  // Released while a fatal error ends the run: every other changed file is still written, and
  // the failed write is told after the error's own message.
  try {
    CChainEndPointCache cache(dir.path(), report);
    cache.create_update_entry(std::string("a\0b", 3), {key_a()});
    cache.create_update_entry("good", {key_a()});
    cache.release_after(FatalError("stop"));
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "stop\nFailed to write cchain-files.");
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"good.cchain"});
}

}  // namespace
}  // namespace vandrel
