/*
 * Compares the decimal writers with the standard library: write_decimal with std::to_chars, and
 * write_fixed_width with std::to_string padded by zeros. Buffers are filled with '#' beforehand,
 * so a write beyond the permitted room shows as a changed byte. The random generators have fixed
 * seeds, so a failure comes back on the next run.
 */
#include "utils/decimal_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vandrel {
namespace {

template <typename T>
std::string expected_text(T v) {
  // The longest 64-bit decimal takes 20 characters, sign included, so to_chars cannot run out of
  // room.
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The text, and that nothing beyond the room given was touched.
template <typename T>
std::string written_text(T v) {
  char buf[kDecimalTextRoom + 8];
  std::memset(buf, '#', sizeof buf);
  char* end = write_decimal(buf, v);
  for (size_t i = kDecimalTextRoom; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#') << v;
  return std::string(buf, static_cast<size_t>(end - buf));
}

TEST(DecimalText, WritesWhatToCharsWrites) {
  std::vector<uint64_t> values = {0, std::numeric_limits<uint64_t>::max()};
  // Every digit count and every eight-digit boundary, and the numbers either side of them.
  for (uint64_t p = 1; p <= 10'000'000'000'000'000'000ULL; p *= 10) {
    // For p = 100 these are 99, 100, 101, 199 and 999. At the largest p the last two wrap, which
    // unsigned arithmetic allows.
    for (uint64_t v : {p - 1, p, p + 1, 2 * p - 1, 9 * p + (p - 1)}) values.push_back(v);
    // Another multiplication would wrap to 7766279631452241920, which still meets the loop
    // condition.
    if (p == 10'000'000'000'000'000'000ULL) break;
  }
  std::mt19937_64 random(7);
  for (int i = 0; i < 200'000; ++i) {
    const uint64_t v = random();
    values.push_back(v >> (v % 64));  // every magnitude, evenly
  }
  for (uint64_t v : values) {
    EXPECT_EQ(written_text(v), expected_text(v));
    const auto s = static_cast<int64_t>(v);
    EXPECT_EQ(written_text(s), expected_text(s));
    EXPECT_EQ(written_text(-s), expected_text(-s)) << s;  // (wraps for the smallest int64)
  }
  for (int64_t v : {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                    int64_t{-1}, int64_t{-10}, int64_t{-99999999}, int64_t{-100000000}}) {
    EXPECT_EQ(written_text(v), expected_text(v));
  }
}

TEST(DecimalText, FixedWidthKeepsLeadingZeros) {
  std::mt19937 random(7);
  for (int width = 1; width <= 8; ++width) {
    // Becomes 10^width, so limit - 1 is the largest value that fits, such as 999 for width 3.
    uint32_t limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    for (uint32_t v : {0u, 1u, limit / 10, limit - 1, static_cast<uint32_t>(random() % limit)}) {
      char buf[16];
      std::memset(buf, '#', sizeof buf);
      const char* end = write_fixed_width(buf, v, width);
      std::string expected = std::to_string(v);
      expected.insert(0, static_cast<size_t>(width) - expected.size(), '0');
      EXPECT_EQ(std::string(buf, static_cast<size_t>(end - buf)), expected) << width;
      // Up to eight bytes may be written even for a smaller width, but not a ninth.
      EXPECT_EQ(buf[8], '#');
    }
  }
}

}  // namespace
}  // namespace vandrel
