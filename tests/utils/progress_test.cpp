#include "utils/progress.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vandrel {
namespace {

using Clock = ReadProgress::Clock;
using std::chrono::milliseconds;

// What the progress wrote, read back from its memory stream.
struct Captured {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* file = open_memstream(&data, &size);
  ~Captured() {
    if (file) std::fclose(file);
    std::free(data);
  }
  std::string text() {
    std::fflush(file);
    return std::string(data, size);
  }
};

TEST(ReadProgress, OneLineRedrawnAtMostEveryTenthOfASecondAndClearedAtTheEnd) {
  Captured out;
  const Clock::time_point t0{};
  {
    ReadProgress p(out.file, true, false);
    p.start(3, 30'000'000, t0);
    p.tick_at(t0 + milliseconds(10));
    p.tick_at(t0 + milliseconds(50));  // too soon after the first drawing
    p.file_done(10'000'000, t0 + milliseconds(200));
    EXPECT_EQ(p.line(t0 + milliseconds(200)), "reading files 1/3, 10.0/30.0 MB, 50.0 MB/s");
    p.finish();
    p.tick_at(t0 + milliseconds(900));  // nothing after the end
  }
  EXPECT_EQ(out.text(),
            "\rreading files 0/3, 0.0/30.0 MB, 0.0 MB/s\x1b[K\r"
            "\rreading files 1/3, 10.0/30.0 MB, 50.0 MB/s\x1b[K\r"
            "\r\x1b[K");
}

TEST(ReadProgress, ClearedAfterEachFileWhenTheReaderPrintsToTheSameTerminal) {
  Captured out;
  const Clock::time_point t0{};
  {
    ReadProgress p(out.file, true, true);
    p.start(2, 2'000'000, t0);
    p.tick_at(t0 + milliseconds(10));
    p.file_done(1'000'000, t0 + milliseconds(20));
    p.file_done(1'000'000, t0 + milliseconds(30));  // nothing shown, nothing to clear
  }  // not finished: cleared on the way out all the same (nothing shown here)
  EXPECT_EQ(out.text(), "\rreading files 0/2, 0.0/2.0 MB, 0.0 MB/s\x1b[K\r\r\x1b[K");
}

TEST(ReadProgress, DisabledWritesNothing) {
  Captured out;
  {
    ReadProgress p(out.file, false, false);
    p.start(1, 10);
    p.tick();
    p.file_done(10);
  }
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace vandrel
