// UTF-8, the one place of its rules: which bytes form a well-formed sequence (no overlong
// forms, no surrogates, nothing past U+10FFFF), decoding the character at a byte, encoding a
// code point, checking and repairing whole texts, counting characters and trimming Unicode
// White_Space. The routines of the reading loops are inline.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel {

// U+FFFD REPLACEMENT CHARACTER, encoded.
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

struct Utf8Prefix {
  size_t length = 0;  // bytes the sequence needs in all; 0 for a byte that cannot start one
  size_t valid = 1;   // bytes from its start that are well-formed (at least the byte itself)
};

// The sequence at `pos`, whose byte is 0x80 or above.
inline Utf8Prefix utf8_prefix(std::string_view s, size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {};
  }
  size_t i = 1;
  for (; i <= need && pos + i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (i == 1 ? (b < lo || b > hi) : ((b & 0xC0) != 0x80)) break;
  }
  return {need + 1, i};
}

// Length of the complete well-formed sequence at `pos` (byte 0x80 or above), or 0.
inline size_t utf8_sequence_length(std::string_view s, size_t pos) {
  const Utf8Prefix p = utf8_prefix(s, pos);
  return p.length != 0 && p.valid == p.length ? p.length : 0;
}

// A character read from UTF-8 bytes.
struct Utf8Char {
  char32_t code_point = 0;
  size_t length = 0;  // bytes of its sequence; 0 when the bytes there are not well-formed
};

// The character at `pos` (any byte).
inline Utf8Char decode_utf8(std::string_view s, size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1};
  const size_t length = utf8_sequence_length(s, pos);
  if (length == 0) return {};
  // The lead byte keeps 7 - length bits; each further byte adds six.
  char32_t cp = b0 & (0x7Fu >> length);
  for (size_t i = 1; i < length; ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3Fu);
  }
  return {cp, length};
}

// Writes the encoding of `cp` (a scalar value: at most U+10FFFF, no surrogate) to `dst`,
// which has room for four bytes; returns the number of bytes written.
inline size_t encode_utf8(char32_t cp, char* dst) {
  if (cp < 0x80) [[likely]] {
    dst[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    dst[0] = static_cast<char>(0xC0 | (cp >> 6));
    dst[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    dst[0] = static_cast<char>(0xE0 | (cp >> 12));
    dst[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    dst[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  dst[0] = static_cast<char>(0xF0 | (cp >> 18));
  dst[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  dst[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  dst[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

inline void append_utf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, encode_utf8(cp, bytes));
}

// Whether the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The text with each malformed stretch of bytes (a byte that cannot start a sequence, or
// the well-formed start of an incomplete one) replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Bytes of the first `count` characters of `text`, all of it when it has no more. Every byte
// that is not a continuation byte (10xxxxxx) starts a character, so this is exact for valid
// UTF-8.
size_t utf8_bytes_of_first_chars(std::string_view text, size_t count);

// Unicode's White_Space property.
constexpr bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// `text` without the White_Space characters at its start and its end. Only well-formed
// sequences are characters here: trimming stops at a malformed byte.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace vandrel
