#include "utils/fs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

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
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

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
  EXPECT_TRUE(fs::is_directory(create_sub_folder(dir_, "CallChain/")));
  EXPECT_EQ(fatal_message([&] { create_sub_folder(dir_, "x/y"); }), "failed to create folder");
  std::ofstream(dir_ / "file") << "x";
  EXPECT_EQ(fatal_message([&] { create_sub_folder(dir_, "file"); }), "failed to create folder");
}

TEST_F(FsTest, WriteStringTruncatesAndAtomicWriteLeavesNoTemporary) {
  const std::string path = (dir_ / "f.txt").string();
  ASSERT_FALSE(write_string_to_file(path, "a much longer old content"));
  ASSERT_FALSE(write_string_to_file(path, "new"));
  std::string content;
  ASSERT_FALSE(read_whole_file(path, content));
  EXPECT_EQ(content, "new");
  ASSERT_FALSE(write_string_to_file_atomic(path, "atomic"));
  ASSERT_FALSE(read_whole_file(path, content));
  EXPECT_EQ(content, "atomic");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  EXPECT_TRUE(write_string_to_file((dir_ / "no" / "f").string(), "x").has_value());
}

TEST_F(FsTest, OpenFilePrintsOneLineOnFailure) {
  testing::internal::CaptureStdout();
  IoError err;
  auto file = open_file((dir_ / "missing").string(), &err);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(file);
  EXPECT_EQ(err.code, ENOENT);
  EXPECT_EQ(out.rfind("Failed to open file '", 0), 0u);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

}  // namespace
}  // namespace vandrel
