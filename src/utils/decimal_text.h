// Whole numbers as decimal text, eight digits at a time: write_decimal writes exactly what
// std::to_chars writes, write_fixed_width a field of fixed width with leading zeros. The dumps
// write tens of millions of durations and 16-digit start times, the CSV reports two date-times
// per trace; digit pairs one after the other were most of the dumps' formatting time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vandrel {

// Room a call of write_decimal may touch: the text is at most 20 bytes long, and the bytes
// after it up to this limit may be overwritten.
inline constexpr size_t kDecimalTextRoom = 20;

namespace decimal_text_detail {

// The digits are stored as one little-endian word.
static_assert(std::endian::native == std::endian::little);

// The eight decimal digits of `n` (< 10^8), leading zeros included, as byte values 0..9 with
// the first digit in the lowest byte. Each step splits every lane of the word at once: into
// halves of four digits, then pairs, then single digits (divisions by multiply and shift,
// exact for the lane ranges used).
inline uint64_t eight_digits(uint32_t n) {
  const uint64_t halves = (n / 10000) | (static_cast<uint64_t>(n % 10000) << 32);
  const uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007FULL;
  const uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
  const uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  return tens | ((pairs - tens * 10) << 8);
}

// The last `width` (1..8) of the eight digits `digits` as text; writes eight bytes.
inline char* put_digits(char* p, uint64_t digits, int width) {
  const uint64_t text = (digits + 0x3030303030303030ULL) >> (8 * (8 - width));
  std::memcpy(p, &text, 8);
  return p + width;
}

// `n` (0 < n < 10^8) without leading zeros; writes eight bytes.
inline char* put_leading(char* p, uint32_t n) {
  const uint64_t digits = eight_digits(n);
  return put_digits(p, digits, 8 - std::countr_zero(digits) / 8);
}

}  // namespace decimal_text_detail

// Writes `v` at `p` and returns the end of the text; see kDecimalTextRoom.
inline char* write_decimal(char* p, uint64_t v) {
  using namespace decimal_text_detail;
  if (v < 100'000'000) {
    if (v == 0) {
      *p = '0';
      return p + 1;
    }
    return put_leading(p, static_cast<uint32_t>(v));
  }
  if (v < 10'000'000'000'000'000) {
    p = put_leading(p, static_cast<uint32_t>(v / 100'000'000));
    return put_digits(p, eight_digits(static_cast<uint32_t>(v % 100'000'000)), 8);
  }
  const uint64_t low16 = v % 10'000'000'000'000'000;
  p = put_leading(p, static_cast<uint32_t>(v / 10'000'000'000'000'000));
  p = put_digits(p, eight_digits(static_cast<uint32_t>(low16 / 100'000'000)), 8);
  return put_digits(p, eight_digits(static_cast<uint32_t>(low16 % 100'000'000)), 8);
}

inline char* write_decimal(char* p, int64_t v) {
  if (v >= 0) return write_decimal(p, static_cast<uint64_t>(v));
  *p = '-';
  return write_decimal(p + 1, ~static_cast<uint64_t>(v) + 1);
}

// Writes `v` (< 10^width) as exactly `width` (1..8) digits, with leading zeros; writes eight
// bytes.
inline char* write_fixed_width(char* p, uint32_t v, int width) {
  using namespace decimal_text_detail;
  return put_digits(p, eight_digits(v), width);
}

}  // namespace vandrel
