// Whole runs whose output cannot be written: a "Stats" folder that is a file, a call-chain
// folder that is a file, a full disk (a small tmpfs where the machine allows mounting one,
// and the device of /dev/full at an output file's name where the machine allows making one).
// Each run ends with the fatal error of the writer concerned (status 101); call-chain files
// of earlier runs stay intact and no half-written call-chain file is left behind, nor is a
// temporary file of a run killed while it writes them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace vandrel {
namespace {
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_vandrel;
using testing_support::StartedRun;
using testing_support::TempDir;
using testing_support::write_file;

// One trace: front/entry (server) with `children` client calls front/op<i> below it.
std::string document(const std::string& trace_id, int children) {
  auto span = [&](const std::string& id, const std::string& parent, const std::string& op,
                  const std::string& kind) {
    std::string s = R"({"traceID":")" + trace_id + R"(","spanID":")" + id +
                    R"(","operationName":")" + op + R"(","references":[)";
    if (!parent.empty()) {
      s += R"({"refType":"CHILD_OF","traceID":")" + trace_id + R"(","spanID":")" + parent + "\"}";
    }
    return s +
           R"(],"startTime":1700000000000000,"duration":10,"tags":[{"key":"span.kind",)"
           R"("type":"string","value":")" +
           kind + R"("}],"logs":[],"processID":"p1"})";
  };
  std::string spans = span(trace_id + "-root", "", "entry", "server");
  for (int i = 0; i < children; ++i) {
    spans += "," + span(trace_id + "-" + std::to_string(i), trace_id + "-root",
                        "op" + std::to_string(i), "client");
  }
  return R"({"data":[{"traceID":")" + trace_id + R"(","spans":[)" + spans +
         R"(],"processes":{"p1":{"serviceName":"front","tags":[]}}}],"total":0,"limit":0,)"
         R"("offset":0})";
}

// The names in a folder, sorted.
std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WriteFault, StatsFolderThatIsAFile) {
  TempDir dir("stats_file");
  write_file(dir.path() + "/a.json", document("t1", 1));
  fs::create_directory(dir.path() + "/CallChain");
  const std::string earlier = dir.path() + "/CallChain/front_entry.cchain";
  write_file(earlier, "front/entry [Inbound] & & ");
  write_file(dir.path() + "/Stats", "not a folder");
  const auto r = run_vandrel({dir.path()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "failed to create folder\n");
  EXPECT_EQ(read_file(dir.path() + "/Stats"), "not a folder");
  EXPECT_EQ(read_file(earlier), "front/entry [Inbound] & & ");
  EXPECT_EQ(names(dir.path() + "/CallChain"), std::vector<std::string>{"front_entry.cchain"});
  EXPECT_FALSE(fs::exists(dir.path() + "/report.txt"));
}

TEST(WriteFault, CallChainFolderThatIsAFile) {
  TempDir dir("cchain_file");
  write_file(dir.path() + "/a.json", document("t1", 1));
  // The default folder: it cannot be created.
  write_file(dir.path() + "/CallChain", "not a folder");
  auto r = run_vandrel({dir.path()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "failed to create folder\n");
  EXPECT_EQ(read_file(dir.path() + "/CallChain"), "not a folder");
  // The run-wide statistics before the repair were written; nothing after.
  EXPECT_TRUE(fs::exists(dir.path() + "/Stats/cummulative_trace_stats_uncorrected.csv"));
  EXPECT_FALSE(fs::exists(dir.path() + "/Stats/cummulative_trace_stats.csv"));
  EXPECT_FALSE(fs::exists(dir.path() + "/report.txt"));

  // An absolute folder given with -c resolves, but no file can be written into it.
  const std::string file = dir.path() + "/chains";
  write_file(file, "not a folder");
  r = run_vandrel({"-c", file, dir.path()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "Failed to write cchain-files.\n");
  EXPECT_EQ(read_file(file), "not a folder");
  EXPECT_TRUE(fs::exists(dir.path() + "/Stats/cummulative_trace_stats.csv"));
  EXPECT_FALSE(fs::exists(dir.path() + "/report.txt"));
}

// The device of /dev/full at each kind of output file's name (a device is written into, not
// replaced): the write fails with "No space left on device".
TEST(WriteFault, DeviceFullAtAnOutputFile) {
  struct Case {
    std::string file;  // in the analysed folder
    std::vector<std::string> options;
    std::string error;  // the message, with {} for the file's path
  };
  const std::string kNoSpace = "No space left on device (os error 28)";
  const std::vector<Case> cases = {
      {"Stats/cummulative_trace_stats_uncorrected.csv",
       {},
       "Writing to file '{}' failed with error: " + kNoSpace},
      {"Stats/front_entry.csv", {}, "Writing to file '{}' failed with error: " + kNoSpace},
      {"Stats/cummulative_trace_stats.json", {}, "failed to Serialize !! " + kNoSpace},
      {"Stats/cummulative_trace_stats_uncorrected.bincode",
       {"-o", "bincode"},
       "Dump of data to file {} failed.\n\tError: " + kNoSpace},
      {"Traces/t1.txt", {"-t"}, "Failed to write trace (.txt) to file: " + kNoSpace},
  };
  for (const Case& c : cases) {
    TempDir dir("dev_full");
    write_file(dir.path() + "/a.json", document("t1", 2));
    fs::create_directory(dir.path() + "/Stats");
    fs::create_directory(dir.path() + "/Traces");
    fs::create_directory(dir.path() + "/CallChain");
    const std::string earlier = dir.path() + "/CallChain/front_entry.cchain";
    write_file(earlier, "front/entry [Inbound] & & ");
    const std::string path = dir.path() + "/" + c.file;
    if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
      GTEST_SKIP() << "making a device is not allowed here";
    }
    std::vector<std::string> args = c.options;
    args.push_back(dir.path());
    const auto r = run_vandrel(args);
    EXPECT_EQ(r.status, 101) << c.file;
    std::string message = c.error;
    if (const size_t at = message.find("{}"); at != std::string::npos) message.replace(at, 2, path);
    EXPECT_EQ(r.err, message + "\n") << c.file;
    EXPECT_FALSE(fs::exists(dir.path() + "/report.txt"));
    // The cache writes its changed files on the way out when it exists by then (the
    // end-point CSV); they are whole files either way.
    const std::string cchain = read_file(earlier);
    EXPECT_EQ(cchain.rfind("front/entry [Inbound] & & ", 0), 0u) << cchain;
    EXPECT_EQ(names(dir.path() + "/CallChain"), std::vector<std::string>{"front_entry.cchain"});
  }
}

// A run killed while it writes its call-chain files (many end-points, so that the writing
// takes a while) leaves neither a temporary file nor a part of a file in the folder.
TEST(WriteFault, RunKilledWhileWritingCallChainFilesLeavesNoTemporary) {
  TempDir dir("killed");
  const std::string cc = dir.path() + "/cc";
  fs::create_directory(cc);
  for (int i = 0; i < 600; ++i) {
    std::string doc = document("t" + std::to_string(i), 1);
    doc.replace(doc.find("\"entry\""), 7, "\"entry" + std::to_string(i) + "\"");
    write_file(dir.path() + "/" + std::to_string(i) + ".json", doc);
  }
  StartedRun run({"-c", cc, dir.path()});
  const pid_t pid = run.pid();
  ASSERT_GT(pid, 0);
  // Until the process holds a file of the call-chain folder open (none is read: it is empty),
  // other than the folder's lock file (left by a killed run, and harmless: it is empty and
  // the next run takes the lock on it).
  const std::string lock = cc + "/.vandrel.lock";
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  bool writing = false;
  int status = 0;
  while (!writing && ::waitpid(pid, &status, WNOHANG) == 0) {
    std::error_code ec;
    for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path target = fs::read_symlink(it->path(), ec);
      if (!ec && target.string().rfind(cc + "/", 0) == 0 && target != lock) writing = true;
    }
  }
  if (writing) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(writing) << "the run ended before it was seen writing";
  for (const std::string& name : names(cc)) {
    if (name == ".vandrel.lock") continue;
    EXPECT_NE(name.rfind(".vandrel-", 0), 0u) << name;
    EXPECT_FALSE(read_file(cc + "/" + name).empty()) << name;
  }
}

// A tmpfs of its own, unmounted at the end; not available where mounting is not allowed.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path, const char* size) : path_(path) {
    fs::create_directories(path_);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

  // Fills the disk up to `left` bytes of free space.
  void fill(const std::string& name, size_t left) const {
    struct statvfs st {};
    ASSERT_EQ(::statvfs(path_.c_str(), &st), 0);
    const size_t free = st.f_bavail * st.f_bsize;
    ASSERT_GT(free, left);
    write_file(path_ + "/" + name, std::string(free - left, 'f'));
    ASSERT_EQ(fs::file_size(path_ + "/" + name), free - left);
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// The disk of the call-chain folder fills up: the next run learns many new chains, the
// write of the call-chain file runs out of space half-way, the run ends with the fatal
// error, and the file of the earlier run is untouched, with no temporary file left.
TEST(WriteFault, FullDiskUnderTheCallChainFolder) {
  TempDir dir("full_cchain");
  const std::string mount_point = dir.path() + "/disk";
  SmallDisk disk(mount_point, "1m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  const std::string cc = mount_point + "/cc";
  fs::create_directory(cc);
  write_file(dir.path() + "/a.json", document("t1", 1));
  const auto first = run_vandrel({"-c", cc, dir.path()});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string cchain_path = cc + "/front_entry.cchain";
  const std::string earlier = read_file(cchain_path);
  ASSERT_FALSE(earlier.empty());

  fs::remove(dir.path() + "/report.txt");
  disk.fill("filler", 4096);
  // Some 500 new chains: far more than the one page left.
  write_file(dir.path() + "/b.json", document("t2", 500));
  const auto second = run_vandrel({"-c", cc, dir.path()});
  EXPECT_EQ(second.status, 101);
  EXPECT_EQ(second.err, "Failed to write cchain-files.\n");
  EXPECT_EQ(read_file(cchain_path), earlier);
  EXPECT_EQ(names(cc), std::vector<std::string>{"front_entry.cchain"});
  EXPECT_FALSE(fs::exists(dir.path() + "/report.txt"));
}

// The disk of the analysed folder is full: the first statistics file cannot be written.
TEST(WriteFault, FullDiskUnderTheAnalysedFolder) {
  TempDir dir("full_stats");
  const std::string folder = dir.path() + "/disk";
  SmallDisk disk(folder, "1m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  write_file(folder + "/a.json", document("t1", 1));
  fs::create_directory(folder + "/Stats");
  fs::create_directory(folder + "/Traces");
  fs::create_directory(folder + "/CallChain");
  const std::string earlier = folder + "/CallChain/front_entry.cchain";
  write_file(earlier, "front/entry [Inbound] & & ");
  disk.fill("filler", 0);
  const auto r = run_vandrel({folder});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "Writing to file '" + folder +
                       "/Stats/cummulative_trace_stats_uncorrected.csv' failed with error: No "
                       "space left on device (os error 28)\n");
  EXPECT_EQ(read_file(earlier), "front/entry [Inbound] & & ");
  EXPECT_EQ(names(folder + "/CallChain"), std::vector<std::string>{"front_entry.cchain"});
  EXPECT_FALSE(fs::exists(folder + "/report.txt"));
}

}  // namespace
}  // namespace vandrel
