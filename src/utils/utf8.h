// UTF-8 sequences for the places that check or repair raw text: how much of the sequence
// that starts at a byte is well-formed (no overlong forms, no surrogates, nothing past
// U+10FFFF).
#pragma once

#include <cstddef>
#include <string_view>

namespace vandrel {

struct Utf8Prefix {
  size_t length = 0;  // bytes the sequence needs in all; 0 for a byte that cannot start one
  size_t valid = 1;   // bytes from its start that are well-formed (at least the byte itself)
};

// The sequence at `pos`, whose byte is 0x80 or above.
Utf8Prefix utf8_prefix(std::string_view s, size_t pos);

// Length of the complete well-formed sequence at `pos` (byte 0x80 or above), or 0.
inline size_t utf8_sequence_length(std::string_view s, size_t pos) {
  const Utf8Prefix p = utf8_prefix(s, pos);
  return p.length != 0 && p.valid == p.length ? p.length : 0;
}

}  // namespace vandrel
