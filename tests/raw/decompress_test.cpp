#include "raw/decompress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compress.h"

namespace vandrel {
namespace {

using testing_support::gzip;
using testing_support::zstd;

// A text that compresses, but not to nothing.
std::string sample(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "{\"span\":" + std::to_string(i) + "},";
  text.resize(size);
  return text;
}

struct Result {
  bool ok = false;
  std::string text;
  std::string error;
  size_t capacity = 0;
};

Result run(const std::string& content, uint64_t max_bytes = kMaxDecompressedBytes) {
  // A new decompressor and buffer for each call, so the capacity read afterwards comes from this
  // content alone.
  Decompressor d;
  PaddedBuffer buffer;
  Result r;
  r.ok = d.decompress(content, buffer, r.error, max_bytes);
  r.text = std::string(buffer.view());
  r.capacity = buffer.capacity();
  if (r.ok) {
    // The content is followed by zeroed padding for the JSON reader.
    const char* pad = buffer.view().data() + buffer.view().size();
    for (size_t i = 0; i < kJsonPadding; ++i) EXPECT_EQ(pad[i], '\0');
  }
  return r;
}

TEST(Decompress, RecognisesTheFormatByTheFirstBytes) {
  EXPECT_EQ(detect_compression(gzip("x")), Compression::Gzip);
  EXPECT_EQ(detect_compression(zstd("x")), Compression::Zstd);
  EXPECT_EQ(detect_compression("{\"data\":[]}"), Compression::None);
  // Gzip is known by two bytes and zstd by four; one byte of the first or three of the second is
  // not enough.
  EXPECT_EQ(detect_compression("\x1F"), Compression::None);
  EXPECT_EQ(detect_compression(std::string("\x28\xB5\x2F", 3)), Compression::None);
  EXPECT_EQ(detect_compression(""), Compression::None);
}

TEST(Decompress, ReadsEveryMemberAndFrame) {
  const std::string a = sample(300000);
  const std::string b = sample(5000) + "tail";
  const std::string large = sample(PaddedBuffer::kMappedFrom + (4 << 20));
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  const Case cases[] = {
      {"gzip", gzip(a), a},
      {"gzip, two members", gzip(a) + gzip(b), a + b},
      // (The small last member's size is the first room: the buffer grows past the size from
      // which it is mapped pages, keeping what the first member wrote.)
      {"gzip, a large member first", gzip(large) + gzip(b), large + b},
      {"gzip, empty member between", gzip(b) + gzip("") + gzip(a), b + a},
      {"gzip, zero padding after", gzip(b) + std::string(512, '\0'), b},
      {"zstd", zstd(a), a},
      {"zstd, two frames", zstd(b) + zstd(a), b + a},
      {"gzip of nothing", gzip(""), ""},
  };
  for (const Case& c : cases) {
    const Result r = run(c.content);
    EXPECT_TRUE(r.ok) << c.name << ": " << r.error;
    EXPECT_EQ(r.text, c.expected) << c.name;
  }
}

TEST(Decompress, DamagedFilesSayWhatIsWrong) {
  const std::string text = sample(200000);
  const std::string gz = gzip(text);
  const std::string zs = zstd(text);
  std::string flipped = gz;
  flipped[gz.size() / 2] = static_cast<char>(flipped[gz.size() / 2] ^ 0x55);
  std::string bad_crc = gz;
  // A gzip member ends in eight bytes, four of check sum and then four of size, so the sixth from
  // the end lies in the check sum and the compressed data stays intact.
  bad_crc[gz.size() - 6] = static_cast<char>(bad_crc[gz.size() - 6] ^ 1);
  struct Case {
    const char* name;
    std::string content;
    std::string error;
  };
  const Case cases[] = {
      {"gzip cut in the middle", gz.substr(0, gz.size() / 2), "truncated or corrupt gzip data"},
      {"gzip without its trailer", gz.substr(0, gz.size() - 8), "truncated or corrupt gzip data"},
      {"gzip magic only", gz.substr(0, 2), "truncated or corrupt gzip data"},
      {"gzip with a flipped byte", flipped, "truncated or corrupt gzip data"},
      {"gzip with a wrong check sum", bad_crc, "truncated or corrupt gzip data"},
      {"gzip with trailing text", gz + "garbage", "trailing data after the gzip data"},
      {"second member cut", gz + gz.substr(0, 20), "truncated or corrupt gzip data"},
      {"zstd cut in the middle", zs.substr(0, zs.size() / 2), "truncated zstd data"},
      {"zstd magic only", zs.substr(0, 4), "truncated zstd data"},
      {"zstd garbage", zs.substr(0, 4) + std::string(64, '\xAB'), "zstd: "},
      {"zstd with trailing text", zs + "garbage", "zstd: "},
      {"not compressed", "{}", "not gzip or zstd data"},
  };
  for (const Case& c : cases) {
    const Result r = run(c.content);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error.substr(0, c.error.size()), c.error) << c.name << ": " << r.error;
  }
}

TEST(Decompress, StopsAtTheBoundWithoutTakingMemoryPastIt) {
  constexpr uint64_t kBound = 1 << 20;
  const std::string zeros(10 << 20, '\0');  // 10 MiB of zeros: about 10 KB as gzip
  const std::string exact(kBound, 'a');
  // The last two contents are one byte over the bound, 1,048,576 + 1, and cross it only in the
  // second member or frame, so the size must be counted across both.
  for (const std::string& content :
       {gzip(zeros), zstd(zeros), gzip(exact) + gzip("b"), zstd(exact) + zstd("b")}) {
    ASSERT_LT(content.size(), 20000u);
    const Result r = run(content, kBound);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "decompressed size exceeds 1 MiB");
    // One byte past the bound is enough to tell too much from exactly enough; the rest is the
    // reader's padding.
    EXPECT_LE(r.capacity, kBound + 1 + kJsonPadding);
  }
  // Exactly at the bound is fine.
  EXPECT_TRUE(run(gzip(exact), kBound).ok);
  EXPECT_TRUE(run(zstd(exact), kBound).ok);
}

TEST(Decompress, DoesNotBelieveASizeTheDataCannotHave) {
  // A small member whose trailer claims 4 GiB - 1: the first allocation stays small.
  std::string gz = gzip("{}");
  for (size_t i = gz.size() - 4; i < gz.size(); ++i) gz[i] = '\xFF';
  const Result r = run(gz);
  EXPECT_FALSE(r.ok);
  EXPECT_LT(r.capacity, size_t{1} << 20);
  // A zstd frame whose header claims about 2^56 bytes, then bytes that are no frame.
  const std::string zst(
      "\x28\xB5\x2F\xFD\xF5\x08\x00\x00\xFE\xFF\xFF\xFF\xFF\x00\x22\x6F"
      "\x66\x66\x73\x00\xFE\xFF\xFF\x00\x00\x00\x00\xFE\xFF\xFF\xFF",
      31);
  const Result z = run(zst);
  EXPECT_FALSE(z.ok);
  EXPECT_LT(z.capacity, size_t{2} << 20);
}

// The start of the content, which tells its kind before the whole is decompressed: from a
// first member or frame larger than the peek, a smaller one, and nothing from damaged data.
TEST(Decompress, PeekShowsTheStartOfTheContent) {
  const std::string large = "{\"resourceSpans\":[" + std::string(100000, ' ');
  Decompressor d;
  // (libdeflate, short of room, may stop short of its end: zeros then follow.)
  EXPECT_EQ(d.peek(gzip(large) + gzip("x"), 64).substr(0, 18), large.substr(0, 18));
  EXPECT_EQ(d.peek(zstd(large), 64), large.substr(0, 64));
  EXPECT_EQ(d.peek(gzip("{}") + gzip("more"), 64), "{}");
  EXPECT_EQ(d.peek(zstd("{}"), 64), "{}");
  EXPECT_EQ(d.peek(gzip(large).substr(0, 10), 64), "");
  EXPECT_EQ(d.peek("{}", 64), "");
}

TEST(Decompress, NamesTheBound) {
  EXPECT_EQ(describe_size_bound(kMaxDecompressedBytes), "64 GiB");
  EXPECT_EQ(describe_size_bound(3 << 20), "3 MiB");
  EXPECT_EQ(describe_size_bound(2048), "2 KiB");
  // 1000 is not a whole number of KiB, so it stays in bytes instead of being rounded.
  EXPECT_EQ(describe_size_bound(1000), "1000 bytes");
}

}  // namespace
}  // namespace vandrel
