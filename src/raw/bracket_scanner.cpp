#include "raw/bracket_scanner.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vandrel {
namespace {

struct Masks {
  uint64_t quote = 0;
  uint64_t backslash = 0;
  uint64_t open = 0;   // '{' or '['
  uint64_t close = 0;  // '}' or ']'
};

Masks classify(const char* block) {
  Masks m;
#if defined(__SSE2__)
  // '[' and '{' differ in the 0x20 bit only, as do ']' and '}'.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  for (int i = 0; i < 4; ++i) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    const __m128i folded = _mm_or_si128(chunk, case_bit);
    const auto bits = [&](__m128i equal) {
      return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(equal))) << (16 * i);
    };
    m.quote |= bits(_mm_cmpeq_epi8(chunk, quote));
    m.backslash |= bits(_mm_cmpeq_epi8(chunk, backslash));
    m.open |= bits(_mm_cmpeq_epi8(folded, open));
    m.close |= bits(_mm_cmpeq_epi8(folded, close));
  }
#else
  for (int i = 0; i < 64; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    const char c = block[i];
    if (c == '"') m.quote |= bit;
    if (c == '\\') m.backslash |= bit;
    if ((c | 0x20) == '{') m.open |= bit;
    if ((c | 0x20) == '}') m.close |= bit;
  }
#endif
  return m;
}

// The characters escaped by a backslash: the second of each pair in every run of
// backslashes, and the character after a run of odd length. `prev_escaped` carries whether
// the first character of the block is escaped.
uint64_t find_escaped(uint64_t backslash, uint64_t& prev_escaped) {
  backslash &= ~prev_escaped;
  const uint64_t follows_escape = backslash << 1 | prev_escaped;
  constexpr uint64_t kEvenBits = 0x5555555555555555ULL;
  const uint64_t odd_sequence_starts = backslash & ~kEvenBits & ~follows_escape;
  unsigned long long sequences_starting_on_even_bits = 0;
  prev_escaped =
      __builtin_uaddll_overflow(odd_sequence_starts, backslash, &sequences_starting_on_even_bits)
          ? 1
          : 0;
  const uint64_t invert_mask = static_cast<uint64_t>(sequences_starting_on_even_bits) << 1;
  return (kEvenBits ^ invert_mask) & follows_escape;
}

// Bit i set when an odd number of the bits up to and including i are set.
uint64_t prefix_xor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

}  // namespace

BracketScanner::BracketScanner(const char* begin, const char* end) : next_(begin), end_(end) {}

void BracketScanner::load_block() {
  base_ = next_;
  next_ += 64;
  Masks m = classify(base_);
  if (end_ - base_ < 64) {
    const uint64_t valid = (uint64_t{1} << (end_ - base_)) - 1;
    m.quote &= valid;
    m.backslash &= valid;
    m.open &= valid;
    m.close &= valid;
  }
  // (Most blocks hold no backslash, and then no escaped character.)
  const uint64_t escaped =
      (m.backslash | prev_escaped_) == 0 ? 0 : find_escaped(m.backslash, prev_escaped_);
  const uint64_t quotes = m.quote & ~escaped;
  // Set from an opening quote up to the closing one (the closing quote itself excluded).
  const uint64_t in_string = prefix_xor(quotes) ^ prev_in_string_;
  prev_in_string_ = static_cast<uint64_t>(static_cast<int64_t>(in_string) >> 63);
  opens_ = m.open & ~in_string;
  closes_ = m.close & ~in_string;
  brackets_ = opens_ | closes_;
}

const char* BracketScanner::next_close(int64_t depth, const char* from, int64_t& depth_after) {
  for (;;) {
    while (brackets_ != 0) {
      const int i = __builtin_ctzll(brackets_);
      brackets_ &= brackets_ - 1;
      if ((opens_ >> i & 1) != 0) {
        ++depth_;
        continue;
      }
      --depth_;
      const char* after = base_ + i + 1;
      if (depth_ < depth || (depth_ == depth && after > from)) {
        depth_after = depth_;
        return after;
      }
    }
    if (next_ >= end_) return nullptr;
    load_block();
    // A whole block before `from` whose closing brackets cannot take the depth below `depth`
    // is passed at once.
    if (next_ <= from && depth_ - __builtin_popcountll(closes_) >= depth) {
      depth_ += __builtin_popcountll(opens_) - __builtin_popcountll(closes_);
      brackets_ = 0;
    }
  }
}

}  // namespace vandrel
