#include "utils/durable_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace vandrel {
namespace {
namespace fs = std::filesystem;
using testing_support::TempFolder;

std::string read_back(const std::string& path) {
  std::string out;
  EXPECT_FALSE(read_whole_file(path, out).has_value()) << path;
  return out;
}

// A batch replaces the file a link finally names, keeps its permission bits, and leaves every
// link a link; a dangling link gets its target, a loop of links is an error.
TEST(DurableFiles, WritesThroughSymbolicLinks) {
  TempFolder dir;
  fs::create_directories(dir.path() / "target");
  const std::string file = dir.file("target/f");
  ASSERT_FALSE(write_string_to_file(file, "old"));
  fs::permissions(file, fs::perms(0604));
  fs::create_symlink("target/f", dir.path() / "relative");               // relative to its folder
  fs::create_symlink(dir.path() / "relative", dir.path() / "absolute");  // a link to a link
  for (const char* name : {"relative", "absolute"}) {
    DurableFiles batch;
    ASSERT_FALSE(batch.add(dir.file(name), name));
    ASSERT_FALSE(batch.commit());
    EXPECT_TRUE(fs::is_symlink(dir.path() / name));
    EXPECT_EQ(read_back(file), name);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0604));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "target"), fs::directory_iterator()),
            1);

  fs::create_symlink("target/new", dir.path() / "dangling");
  fs::create_symlink("loop2", dir.path() / "loop1");
  fs::create_symlink("loop1", dir.path() / "loop2");
  DurableFiles batch;
  ASSERT_FALSE(batch.add(dir.file("dangling"), "created"));
  const auto loop = batch.add(dir.file("loop1"), "x");
  ASSERT_TRUE(loop.has_value());
  EXPECT_EQ(loop->code, ELOOP);
  ASSERT_FALSE(batch.commit());
  EXPECT_EQ(read_back(dir.file("target/new")), "created");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "loop1"));
}

// More files than are held open at once: all in place, each with its content. A file whose
// name became a folder meanwhile is the error; the others are in place regardless, and no
// temporary file stays.
TEST(DurableFiles, LargeBatchAndAFailedFile) {
  TempFolder dir;
  const size_t count = 2 * DurableFiles::kMaxOpen + 3;
  DurableFiles batch;
  for (size_t i = 0; i < count; ++i) {
    const std::string name = dir.file(std::to_string(i) + ".cchain");
    if (i == count - 2) {
      ASSERT_FALSE(write_string_to_file(name, "earlier"));
    }
    ASSERT_FALSE(batch.add(name, "chains " + std::to_string(i)));
  }
  fs::create_directory(dir.file(std::to_string(count - 1) + ".cchain"));
  const auto err = batch.commit();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->code, EISDIR);
  EXPECT_EQ(dir.names().size(), count);
  for (size_t i = 0; i + 1 < count; ++i) {
    EXPECT_EQ(read_back(dir.file(std::to_string(i) + ".cchain")), "chains " + std::to_string(i));
  }
  EXPECT_TRUE(fs::is_empty(dir.file(std::to_string(count - 1) + ".cchain")));
  // The error was told once; the batch is empty again.
  EXPECT_FALSE(batch.commit().has_value());
}

}  // namespace
}  // namespace vandrel
