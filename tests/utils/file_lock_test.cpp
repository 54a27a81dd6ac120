#include "utils/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/temp_folder.h"

namespace vandrel {
namespace {
namespace fs = std::filesystem;
using testing_support::TempFolder;

// The lock file is there while the lock is held and gone after it; a second taker (another
// open file, as another process would have) gets the lock only once the first let it go.
TEST(FileLock, SecondTakerWaitsForTheFirstAndTheFileGoesWithTheLock) {
  TempFolder dir;
  const std::string path = dir.file(".lock");
  IoError error;
  std::optional<FileLock> first = FileLock::take(path, error);
  ASSERT_TRUE(first);
  EXPECT_TRUE(fs::exists(path));
  std::atomic<bool> released = false;
  std::atomic<bool> second_after_release = false;
  std::thread second([&] {
    IoError e;
    const std::optional<FileLock> lock = FileLock::take(path, e);
    second_after_release = lock && released;
  });
  std::this_thread::yield();
  released = true;
  first.reset();
  second.join();
  EXPECT_TRUE(second_after_release);
  EXPECT_TRUE(dir.names().empty());

  EXPECT_FALSE(FileLock::take(dir.file("missing/.lock"), error));
  EXPECT_EQ(error.code, ENOENT);
}

}  // namespace
}  // namespace vandrel
