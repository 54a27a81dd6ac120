#include "utils/out_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "support/temp_folder.h"

namespace vandrel {
namespace {

using testing_support::TempFolder;

// Bytes that differ from block to block and from 4 KiB to 4 KiB, so that a block written
// twice, out of order or cut at the wrong place shows.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  return s;
}

std::string read_back(const std::string& path) {
  std::string out;
  EXPECT_FALSE(read_whole_file(path, out).has_value());
  return out;
}

enum class Way { Put, Reserve, Write };

void write_with(OutBuffer& out, const std::string& bytes, Way way) {
  switch (way) {
    case Way::Put:
      for (char c : bytes) out.put(c);
      break;
    case Way::Reserve:  // pieces of 17 bytes, as the formatters write numbers
      for (size_t i = 0; i < bytes.size(); i += 17) {
        const size_t n = std::min<size_t>(17, bytes.size() - i);
        char* p = out.reserve(n);
        bytes.copy(p, n, i);
        out.commit(p + n);
      }
      break;
    case Way::Write:
      out.write(bytes);
      break;
  }
}

// Every size about the 4 KiB and block boundaries comes back as written, whoever writes the
// blocks and however the bytes are put in.
TEST(OutBuffer, WritesEveryByteInOrder) {
  TempFolder dir;
  const size_t block = OutBuffer::kCapacity;
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, block - 1,
                      block, block + 1, 3 * block + 12345, 5 * block}) {
    for (OutBuffer::Writer writer : {OutBuffer::Writer::Caller, OutBuffer::Writer::Thread}) {
      for (Way way : {Way::Put, Way::Reserve, Way::Write}) {
        SCOPED_TRACE(testing::Message()
                     << "size " << size << " thread " << (writer == OutBuffer::Writer::Thread)
                     << " way " << static_cast<int>(way));
        const std::string path = dir.file("out.txt");
        IoError error;
        PendingFile file = open_output_file(path, error);
        ASSERT_GE(file.fd(), 0);
        OutBuffer out(std::move(file), writer);
        const std::string bytes = pattern(size);
        write_with(out, bytes, way);
        EXPECT_FALSE(out.finish().has_value());
        EXPECT_TRUE(read_back(path) == bytes);
      }
    }
  }
}

TEST(OutBuffer, OutputFileIsTruncatedAndPartsFollowEachOther) {
  TempFolder dir;
  const std::string path = dir.file("parts.csv");
  ASSERT_FALSE(
      write_output_file(path, {pattern(3 * OutBuffer::kCapacity)}, OutBuffer::Writer::Thread)
          .has_value());
  const std::string a = pattern(5000), b = "second part\n", c = pattern(OutBuffer::kCapacity + 3);
  for (OutBuffer::Writer writer : {OutBuffer::Writer::Caller, OutBuffer::Writer::Thread}) {
    ASSERT_FALSE(write_output_file(path, {a, b, c}, writer).has_value());
    EXPECT_TRUE(read_back(path) == a + b + c);
  }
  const auto missing = write_output_file(dir.file("missing/x.csv"), {a}, OutBuffer::Writer::Thread);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->code, ENOENT);
}

// The first error is the one returned, whichever thread met it; the rest of the output is
// dropped, and a buffer left without `finish` still stops its writer.
// One set of blocks lent to buffer after buffer: each file has its own bytes only, whether the
// buffer before it passed its blocks round a writer thread, was small or failed.
TEST(OutBuffer, BlocksLentToOneBufferAfterAnother) {
  TempFolder dir("out_blocks");
  OutBlocks blocks;
  const struct {
    size_t size;
    OutBuffer::Writer writer;
  } files[] = {
      {3 * OutBuffer::kCapacity + 5, OutBuffer::Writer::Thread},
      {10, OutBuffer::Writer::Caller},
      {2 * OutBuffer::kCapacity + 4097, OutBuffer::Writer::Thread},
      {0, OutBuffer::Writer::Thread},
      {OutBuffer::kCapacity + 1, OutBuffer::Writer::Caller},
      {5000, OutBuffer::Writer::Thread},
  };
  size_t n = 0;
  for (const auto& file : files) {
    const std::string path = dir.file("f" + std::to_string(n++));
    // Each file's bytes start elsewhere in the pattern, so leftovers of another show.
    const std::string bytes = pattern(file.size + n).substr(n);
    ASSERT_FALSE(write_output_file(path, {bytes}, file.writer, &blocks).has_value());
    EXPECT_EQ(read_back(path), bytes) << n;
    IoError error;
    OutBuffer failing(open_output_file("/dev/full", error), file.writer, &blocks);
    failing.write(pattern(2 * OutBuffer::kCapacity));
    EXPECT_TRUE(failing.finish().has_value());
  }
}

TEST(OutBuffer, ErrorsOfTheWriterComeBackFromFinish) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (OutBuffer::Writer writer : {OutBuffer::Writer::Caller, OutBuffer::Writer::Thread}) {
    for (size_t size : {size_t{10}, 6 * OutBuffer::kCapacity}) {
      IoError error;
      PendingFile file = open_output_file("/dev/full", error);
      ASSERT_GE(file.fd(), 0);
      OutBuffer out(std::move(file), writer);
      out.write(pattern(size));
      const std::optional<IoError> err = out.finish();
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(err->code, ENOSPC);
    }
    IoError error;
    OutBuffer left(open_output_file("/dev/full", error), writer);
    left.write(pattern(4 * OutBuffer::kCapacity));
  }
}

}  // namespace
}  // namespace vandrel
