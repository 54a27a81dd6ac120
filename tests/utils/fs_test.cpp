/*
 * Exercises the path, folder, read, write and prefetch helpers on real files in a scratch folder
 * that the fixture makes before a test and removes after it. Failures arrive in two ways, and both
 * are checked: some helpers throw a FatalError, whose text is compared, while others hand an
 * IoError to the caller. Where files are written, counting the folder's entries afterwards catches
 * temporary or stray ones.
 */
#include "utils/fs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/durable_files.h"
#include "utils/fatal.h"

namespace vandrel {
namespace {
namespace fs = std::filesystem;

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of its own per process and test: CTest runs tests side by side.
    dir_ = fs::temp_directory_path() /
           ("vandrel_fs_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left a folder of this name, since process ids are
    // reused.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Gives the text of the FatalError that fn throws, or a marker that matches no expected message,
// so a missing throw fails the comparison. Other exceptions pass through to the test.
std::string fatal_message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "<no fatal error>";
}

TEST_F(FsTest, CanonicalPath) {
  const fs::path cwd = fs::current_path();
  // An empty path stands for the current folder.
  EXPECT_EQ(canonical_path(""), fs::canonical(cwd));
  fs::create_directories(dir_ / "a" / "b");
  EXPECT_EQ(canonical_path(dir_ / "a" / "b" / ".."), fs::canonical(dir_ / "a"));
  EXPECT_EQ(fatal_message([&] { canonical_path(dir_ / "missing"); }),
            "Failed to make canonical path. Path probably does not exist!");
}

TEST_F(FsTest, CreateSubFolderOneLevelOnly) {
  const fs::path made = create_sub_folder(dir_, "Stats");
  EXPECT_TRUE(fs::is_directory(made));
  EXPECT_EQ(create_sub_folder(dir_, "Stats"), made);
  // A trailing slash is still one level; "x/y" below is two and is refused.
  EXPECT_TRUE(fs::is_directory(create_sub_folder(dir_, "CallChain/")));
  EXPECT_EQ(fatal_message([&] { create_sub_folder(dir_, "x/y"); }), "failed to create folder");
  std::ofstream(dir_ / "file") << "x";
  EXPECT_EQ(fatal_message([&] { create_sub_folder(dir_, "file"); }), "failed to create folder");
}

TEST_F(FsTest, WriteStringReplacesTheOldContentAndLeavesNoTemporary) {
  const std::string path = (dir_ / "f.txt").string();
  ASSERT_FALSE(write_string_to_file(path, "a much longer old content"));
  // Shorter than the old content, so writing over it without truncation would leave a tail to be
  // seen.
  ASSERT_FALSE(write_string_to_file(path, "new"));
  std::string content;
  ASSERT_FALSE(read_whole_file(path, content));
  EXPECT_EQ(content, "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  EXPECT_TRUE(write_string_to_file((dir_ / "no" / "f").string(), "x").has_value());
}

// A path cut short at a NUL byte would name another file: every helper refuses the whole path.
TEST_F(FsTest, PathsWithNulBytesNameNoFile) {
  const std::string cut = (dir_ / "a").string();
  // The length is given because a plain literal would end at the NUL. The part before it names the
  // file written next, so a helper that cut the path would reach that file instead of failing.
  const std::string path = cut + std::string("\0b", 2);
  write_string_to_file(cut, "existing");
  const auto expect_nul = [](const std::optional<IoError>& err) {
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->description(), "file name contained an unexpected NUL byte");
  };
  expect_nul(write_string_to_file(path, "x"));
  expect_nul(DurableFiles().add(path, "x"));
  std::string content;
  expect_nul(read_whole_file(path, content));
  IoError err;
  EXPECT_LT(open_descriptor(path, O_RDONLY, err), 0);
  EXPECT_EQ(err.code, kNulByteInPath);
  // Cleared so that the code left by open_descriptor cannot pass for one set by open_file.
  err = IoError{};
  EXPECT_FALSE(open_file(path, &err));
  EXPECT_EQ(err.code, kNulByteInPath);
  EXPECT_FALSE(is_regular_file(path));
  EXPECT_TRUE(is_regular_file(cut));
  EXPECT_EQ(fatal_message([&] { create_sub_folder(dir_, std::string("s\0t", 3)); }),
            "failed to create folder");
  ASSERT_FALSE(read_whole_file(cut, content));
  EXPECT_EQ(content, "existing");
  // Only "a" is there: no temporary file, and no folder "s" from the cut name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// The caller decides what to tell about a failure (the call-chain reader prints a line).
// Prefetching never fails and never waits: a pipe, opened for reading, would wait for a
// writer.
TEST_F(FsTest, PrefetchLeavesAnythingButRegularFilesAlone) {
  const std::string regular = (dir_ / "a.json").string();
  std::ofstream(regular) << "{}";
  const std::string pipe = (dir_ / "pipe.json").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path :
       {regular, pipe, (dir_ / "missing.json").string(), dir_.string(), std::string("a\0b", 3)}) {
    prefetch_file(path, 1 << 20);
  }
  std::ifstream in(regular);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{}");
}

TEST_F(FsTest, OpenFileHandsItsFailureToTheCaller) {
  testing::internal::CaptureStdout();
  IoError err;
  auto file = open_file((dir_ / "missing").string(), &err);
  // Nothing is printed by open_file itself; the failure is told through err alone.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(file);
  EXPECT_EQ(err.code, ENOENT);
}

}  // namespace
}  // namespace vandrel
