// Runs of the executable on inputs that change, or expand past what memory holds, while they
// are read: each ends with a complete run or a fatal error naming the file, never a signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "raw/raw_test_files.h"
#include "support/compress.h"
#include "support/run_binary.h"
#include "support/temp_folder.h"

#if defined(__SANITIZE_ADDRESS__)
#define VANDREL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANDREL_SANITIZED 1
#endif
#endif

namespace vandrel {
namespace {

using testing_raw::contains;
using testing_raw::write_bytes;
using testing_support::gzip;
using testing_support::run_vandrel;
using testing_support::TempFolder;

constexpr bool kSanitized =
#ifdef VANDREL_SANITIZED
    true;
#else
    false;
#endif

// A Jaeger document of `items` one-span traces, large enough from 100000 on to be mapped.
std::string large_document(size_t items) {
  std::string text = R"({"data":[)";
  for (size_t i = 0; i < items; ++i) {
    const std::string item = testing_raw::document_with_tag_value("\"v" + std::to_string(i) + "\"",
                                                                  "t" + std::to_string(i));
    if (i > 0) text += ",\n";
    text += item.substr(9, item.find("],\"total\"") - 9);
  }
  return text + R"(],"total":1,"limit":0,"offset":0})";
}

// `copies` gzip members of 64 MiB of blanks each: a small file with a large content.
std::string blank_members(size_t copies) {
  const std::string member = gzip(std::string(size_t{64} << 20, ' '), 9);
  std::string file;
  for (size_t i = 0; i < copies; ++i) file += member;
  return file;
}

// A large mapped input truncated by another process at several moments of the run: the run
// either read it whole before or ends with the fatal error naming the file.
TEST(ChangingInputRun, MappedInputTruncatedWhileReadEndsWithItsName) {
  TempFolder folder;
  const std::string path = folder.file("large.json");
  const std::string text = large_document(200000);
  ASSERT_GT(text.size(), size_t{40} << 20);  // (mapped from 32 MiB on)
  write_bytes(path, text);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run_vandrel({path}).status, 0);
  const auto whole = std::chrono::steady_clock::now() - started;
  for (const int tenths : {1, 2, 3, 5, 7}) {
    write_bytes(path, text);
    std::thread truncate([&] {
      std::this_thread::sleep_for(whole * tenths / 10);
      EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(text.size() / 3)), 0);
    });
    const testing_support::RunResult r = run_vandrel({path});
    truncate.join();
    if (r.status == 0) continue;
    EXPECT_EQ(r.status, 101) << tenths << ": " << r.err;
    EXPECT_EQ(r.err, "Failed to read '" + path + "': the file changed while it was read\n")
        << tenths;
  }
}

// Running out of memory on the thread that reads a file, on a file worker or on the thread
// that loads the next file is the fatal error naming the file, not an abort.
TEST(ChangingInputRun, OutOfMemoryWhileReadingNamesTheFile) {
  if (kSanitized) GTEST_SKIP() << "sanitizers do not run under an address-space limit";
  TempFolder folder;
  const std::string bomb = blank_members(48);  // 3 GiB of content
  write_bytes(folder.file("a.json.gz"), bomb);
  write_bytes(folder.file("b.json.gz"), bomb);
  constexpr uint64_t kLimit = uint64_t{1536} << 20;
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--threads", "1", folder.file("a.json.gz")},
                                             {folder.file("a.json.gz")},
                                             {"--threads", "2", folder.path().string()},
                                             {"--threads", "6", folder.path().string()}}) {
    const testing_support::RunResult r = run_vandrel(args, "", kLimit);
    EXPECT_EQ(r.status, 101) << args.back() << ": " << r.err;
    EXPECT_TRUE(r.err == "out of memory while reading '" + folder.file("a.json.gz") + "'\n" ||
                r.err == "out of memory while reading '" + folder.file("b.json.gz") + "'\n")
        << args.back() << ": " << r.err;
  }
}

// Members that sum past 4 GiB of content, more than a Jaeger document may have: refused as
// soon as the content passes the bound, before more memory is taken. (The output grows without
// a second copy of it: the run needs about 4.3 GiB of address space, and the limit fails a run
// that holds two buffers while one grows.)
TEST(ChangingInputRun, CompressedContentPastTheDocumentBoundIsRefused) {
  TempFolder folder;
  const std::string path = folder.file("large.json.gz");
  write_bytes(path, blank_members(65));
  const testing_support::RunResult r = run_vandrel({path}, "", kSanitized ? 0 : uint64_t{5} << 30);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "Failed to decompress '" + path + "': decompressed size exceeds 4 GiB\n");
}

}  // namespace
}  // namespace vandrel
