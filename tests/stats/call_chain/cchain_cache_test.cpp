/*
 * Drives an on-disk store of call chains, one .cchain text file per end-point key, through
 * loading, learning, merging and writing, and compares the resulting files and report sections
 * byte for byte. A typical test builds a cache on a temporary folder, feeds it chains with
 * create_update_entry and looks at the entry in memory. It then lets release or the destructor
 * write what changed and reads the file back. Some tests rewrite a file between load and release
 * to play another run, or take away its permissions in a child process. The expected texts
 * therefore pin the line format and the order of chains as well as the behaviour.
 */
#include "stats/call_chain/cchain_cache.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stats/call_chain/file.h"
#include "support/fatal_message.h"
#include "support/report_sections.h"
#include "support/run_binary.h"
#include "support/temp_folder.h"
#include "utils/fs.h"
#include "utils/report.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using testing_support::fatal_message;
using testing_support::kOtherUser;
using testing_support::section_lines;
using testing_support::section_text;
using testing_support::TempFolder;

constexpr auto kIn = CallDirection::Inbound;
constexpr auto kOut = CallDirection::Outbound;

// A two-call chain whose leaf flag and label can vary, so that tests get keys that differ in just
// one of them. Such keys count as different chains and take a line each.
CChainStatsKey key_ab(bool leaf, std::string label = "") {
  return CChainStatsKey{{{"A", "x", kIn}, {"B", "y", kOut}}, std::move(label), leaf};
}
CChainStatsKey key_a() {
  return CChainStatsKey{{{"A", "x", kIn}}, "", false};
}

// A failed read is recorded as a test failure but does not stop the caller, which goes on with
// whatever text was filled in.
std::string read_text(const std::string& path) {
  std::string text;
  EXPECT_FALSE(read_whole_file(path, text)) << path;
  return text;
}

// The assertion returns from this helper alone: after a failed write the calling test is marked
// failed but continues.
void write_text(const std::string& path, const std::string& text) {
  ASSERT_FALSE(write_string_to_file(path, text)) << path;
}

class CChainCacheTest : public ::testing::Test {
 protected:
  // The IoError is dropped here, so an unopened file shows up just as an empty optional. Fatal
  // errors about the content pass through as exceptions, which the tests catch with fatal_message.
  std::optional<EndPointCChains> read(const std::string& path) {
    IoError error;
    return read_cchain_file(path, &error, report);
  }
  std::vector<std::string> lines(std::string_view section) const {
    return section_lines(report, section);
  }

  // Caches are locals of the test bodies, so their destructors, which may still write files and
  // report lines, run before these two members go away.
  RunReport report;
  TempFolder dir;
};

TEST_F(CChainCacheTest, EndPointKeyReplacesPathAndSeparatorCharacters) {
  EXPECT_EQ(CChainEndPointCache::str_to_cache_key("svc/GET /api/orders"), "svc_GET _api_orders");
  // Colon, semicolon and backslash become "_" while the blank stays. Different names can thus
  // share a key: "a:b" and "a;b" both give "a_b".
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
  // Six lines, two of them chains. The em space (E2 80 83) before the "#" shows that Unicode white
  // space is trimmed before the comment check, and the last line has no line end yet still counts.
  write_text(dir.file("ep.cchain"),
             "# known chains\r\n"
             "\r\n"
             "  A/x [Inbound] & &   \r\n"
             "   \t\n"
             "\xE2\x80\x83# indented comment\n"
             "A/x [Inbound] | B/y [Outbound] & &  *LEAF*");
  const auto entry = read(dir.file("ep.cchain"));
  ASSERT_TRUE(entry);
  // Loading must not mark the entry as changed, or each run would rewrite files it had merely
  // read.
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
  // The byte 0xFF cannot occur in UTF-8. The valid first line does not save the file: one bad line
  // ends the whole read.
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
  // Looking up an unknown end-point must not create anything at release, neither an empty
  // call-chain file nor a leftover lock file.
  cache.release();
  EXPECT_TRUE(dir.names().empty());
}

// Runs `check` in a child process, as another user where the test is root (so that file
// permissions hold); its exit status, 126 when the switch was refused.
template <typename Check>
int in_child_as_other_user(Check&& check) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Groups go first, then the group id, then the user id: once setuid has given up root, the
    // process may no longer change the other two.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)) {
      ::_exit(126);
    }
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status. 128 stands for that case and differs from 126
  // and from the codes the check returns.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A file that exists but cannot be read, when loaded or when about to be written, is never
// written: the Issues section tells it was kept. The run's own chains stay known in memory.
TEST_F(CChainCacheTest, UnreadableFileIsKept) {
  ::chmod(dir.path().c_str(), 0777);
  const std::string at_load = dir.file("load.cchain");
  const std::string at_write = dir.file("write.cchain");
  // Expectations that fail in the child would be lost to the parent, so the check answers with a
  // code: 1 for the set-up, 2 when the readable file did not load, 3 when the learnt chain is not
  // in memory, 4 when the Issues section differs.
  const int status = in_child_as_other_user([&] {
    RunReport child_report;
    // The child creates the files itself so that it owns them and may change their modes after the
    // switch of user.
    if (write_string_to_file(at_load, "A/x & & ") || write_string_to_file(at_write, "A/x & & ") ||
        ::chmod(at_load.c_str(), 0) != 0) {
      return 1;
    }
    {
      CChainEndPointCache cache(dir.path(), child_report);
      // This lookup has to come before the file loses its permissions below: "write" must load
      // well and fail only when release reads it again for the merge.
      if (cache.get_entry("write") == nullptr) return 2;
      cache.create_update_entry("write", {key_ab(true)});
      cache.create_update_entry("load", {key_a()});
      const EndPointCChains* learnt = cache.get_entry("load");
      if (learnt == nullptr || learnt->chains != std::vector<CChainStatsKey>{key_a()}) return 3;
      ::chmod(at_write.c_str(), 0);
      cache.release();
    }
    const std::vector<std::string> expected = {
        "Loading of entry 'load' failed with error: Permission denied (os error 13)",
        "Call-chain file '" + at_load + "' kept as it is: it could not be read",
        "Call-chain file '" + at_write + "' kept as it is: it could not be read"};
    return section_lines(child_report, "Issues") == expected ? 0 : 4;
  });
  if (status == 126) GTEST_SKIP() << "cannot switch to another user here";
  EXPECT_EQ(status, 0);
  for (const std::string& path : {at_load, at_write}) {
    // A mode still at zero shows that the file was not replaced by a new one. It has to be opened
    // up before the text can be compared.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::none);
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(read_text(path), "A/x & & ");
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"load.cchain", "write.cchain"}));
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
    // The same chains in the opposite order: what counts is whether a chain is known, not its
    // position.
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
  // The label goes in as it is between "& " and "&", and its own leading blank gives the two
  // blanks before "[B]". The leaf mark brings a leading blank in the same way.
  const std::string written = "A/x [Inbound] | B/y [Outbound] &  [B]&  *LEAF*";
  EXPECT_EQ(read_text(path), written);
  {
    CChainEndPointCache cache(dir.path(), report);
    const EndPointCChains* loaded = cache.get_entry("A_x");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->chains, std::vector<CChainStatsKey>{labelled});
    // Had the label been lost or trimmed on reading, this key would count as new and the entry
    // would be marked modified.
    cache.create_update_entry("A_x", {labelled});
    EXPECT_FALSE(cache.get_entry("A_x")->modified);
  }
  EXPECT_EQ(read_text(path), written);
}

// Another run wrote the file after this one loaded it: the file written is the union, its
// chains as on disk first, then this run's not among them, in their order.
TEST_F(CChainCacheTest, ChangedFileIsMergedWithTheFileOnDisk) {
  const std::string path = dir.file("A_x.cchain");
  write_text(path, "A/x [Inbound] & & ");
  const CChainStatsKey other{{{"A", "x", kIn}, {"C", "z", kOut}}, "", true};
  {
    CChainEndPointCache cache(dir.path(), report);
    cache.create_update_entry("A_x", {key_ab(false), key_a(), other});
    // At load the file held one chain, so two of the three above were new. Now the disk has one of
    // those two as well, and just the B/y chain is left to append. The "# theirs" line is lost,
    // since a rewrite puts out chains alone.
    write_text(path, "# theirs\nA/x [Inbound] & & \nA/x [Inbound] | C/z [Outbound] & &  *LEAF*");
    cache.release();
  }
  EXPECT_EQ(read_text(path),
            "A/x [Inbound] & & \n"
            "A/x [Inbound] | C/z [Outbound] & &  *LEAF*\n"
            "A/x [Inbound] | B/y [Outbound] & & ");
  // The lock file is gone with the lock.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"A_x.cchain"});
}

// Merged from the texts taken to be written apart: labels, non-ASCII names and leaves read back
// as the chains they were, an unstorable chain stays out, and the order is the file's, then
// this run's.
TEST_F(CChainCacheTest, TakenFileIsMergedWithTheFileOnDisk) {
  const std::string path = dir.file("A_x.cchain");
  write_text(path, "A/x [Inbound] & & ");
  const CChainStatsKey labelled{{{"A", "x", kIn}, {"B\xc3\xa9", "y z", kOut}}, " P", true};
  const CChainStatsKey unstorable{{{"A", "x", kIn}, {"B", "y\nz", kOut}}, "", false};
  CChainEndPointCache cache(dir.path(), report);
  cache.create_update_entry("A_x", {labelled, unstorable, key_a(), key_ab(false)});
  // The texts are taken before the file changes below, so the writer has to find the duplicates
  // against the newer file: key_ab(false) was new at load but is on disk by then.
  std::vector<CChainFileToWrite> files = cache.take_changed_files();
  write_text(path, "A/x [Inbound] | B/y [Outbound] & & \nA/x [Inbound] & & ");
  const CChainFilesWritten written = write_call_chain_files(cache.folder(), files);
  EXPECT_FALSE(written.failure);
  const std::string expected =
      "A/x [Inbound] | B/y [Outbound] & & \n"
      "A/x [Inbound] & & \n"
      "A/x [Inbound] | B\xc3\xa9/y z [Outbound] &  P&  *LEAF*";
  EXPECT_EQ(read_text(path), expected);
  cache.release();  // (nothing left to write)
  EXPECT_EQ(read_text(path), expected);
}

// A chain whose line would not read back as itself stays known for the run but is not
// written; the Issues section tells it once per end-point. An end-point with no other new
// chain gets no file.
TEST_F(CChainCacheTest, ChainThatDoesNotReadBackIsNotWritten) {
  const CChainStatsKey feed{{{"A", "x", kIn}, {"B", "y\nz", kOut}}, "", false};
  const CChainStatsKey bar{{{"A", "x", kIn}, {"B", "y | z", kOut}}, "", true};
  const CChainStatsKey root_feed{{{"A", "x\n", kIn}}, "", false};
  {
    CChainEndPointCache cache(dir.path(), report);
    cache.create_update_entry("A_x", {feed, key_a()});
    cache.create_update_entry("A_x", {bar});
    // Two calls each bring an unstorable chain, and both stay in memory in the order learnt,
    // although the report gets one line for this end-point.
    EXPECT_EQ(cache.get_entry("A_x")->chains, (std::vector<CChainStatsKey>{feed, key_a(), bar}));
    cache.create_update_entry("A_x\n", {root_feed});
    // An unstorable chain alone does not mark the entry as modified, which is why no file appears
    // for this key.
    EXPECT_FALSE(cache.get_entry("A_x\n")->modified);
  }
  EXPECT_EQ(read_text(dir.file("A_x.cchain")), "A/x [Inbound] & & ");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"A_x.cchain"});
  const std::string tail = "' not stored: a name in it cannot be written to a call-chain file";
  // The second key itself holds a line feed, so the section is compared as one text rather than
  // line by line.
  EXPECT_EQ(section_text(report, "Issues"),
            "Chain of end-point 'A_x" + tail + "\nChain of end-point 'A_x\n" + tail);
}

TEST_F(CChainCacheTest, UpdateChainsAppendsOnlyUnknownKeysInOrder) {
  EndPointCChains entry;
  entry.chains = {key_a()};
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
    // The exception leaves the block, the cache's destructor runs during unwinding and writes the
    // file, and the handler comes after that.
    fatal("stop");
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "stop");
  }
  EXPECT_EQ(read_text(dir.file("A_x.cchain")), "A/x [Inbound] & & ");
}

TEST_F(CChainCacheTest, WriteFailures) {
  EndPointCChains entry;
  entry.chains = {key_a()};
  DurableFiles batch;
  // The explicit length 3 keeps the NUL byte inside the name; built from the bare literal, the
  // string would end at "a".
  EXPECT_EQ(
      fatal_message([&] { entry.write_call_chain(batch, dir.path(), std::string("a\0b", 3)); }),
      "Failed to write cchain-files.");
  EXPECT_EQ(fatal_message([&] { entry.write_call_chain(batch, dir.path() / "missing", "a"); }),
            "Failed to write cchain-files.");
  EXPECT_EQ(fatal_message([&] { entry.write_call_chain(batch, dir.path(), "a\xff"); }),
            "Path \"" + dir.file("a") + "\\xFF.cchain\" is not valid UTF-8 text");
  // The three refused writes leave nothing pending in the batch, so its commit reports no failure
  // and makes no file.
  EXPECT_FALSE(batch.commit().has_value());
  EXPECT_TRUE(dir.names().empty());

  // Released while a fatal error ends the run: every other changed file is still written, and
  // the failed write is told after the error's own message.
  try {
    CChainEndPointCache cache(dir.path(), report);
    cache.create_update_entry(std::string("a\0b", 3), {key_a()});
    cache.create_update_entry("good", {key_a()});
    // Releasing by hand with the error in hand lets a write failure be joined to its message,
    // "stop" first and the failure on the next line.
    cache.release_after(FatalError("stop"));
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "stop\nFailed to write cchain-files.");
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"good.cchain"});
}

}  // namespace
}  // namespace vandrel
