/*
 * Passes over whole texts, built on the header's routines for a single sequence. ASCII bytes are
 * stepped over first where the routine called next expects a byte of 0x80 or above.
 */
#include "utils/utf8.h"

namespace vandrel {

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const size_t length = utf8_sequence_length(bytes, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      out.push_back(bytes[pos++]);
      continue;
    }
    const Utf8Prefix p = utf8_prefix(bytes, pos);
    if (p.length != 0 && p.valid == p.length) {
      out.append(bytes.substr(pos, p.length));
      pos += p.length;
    } else {
      out += kUtf8Replacement;
      // valid is at least 1, so the loop moves on. E2 82 41 gives one U+FFFD for the first two
      // bytes, then A.
      pos += p.valid;
    }
  }
  return out;
}

size_t utf8_bytes_of_first_chars(std::string_view text, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Tested at the start of the next character, so the last one counted keeps all its bytes:
    // "aéb" with count 2 gives 3.
    if (chars == count) return i;
    ++chars;
  }
  return text.size();
}

std::string_view trim_unicode_white_space(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end) {
    const Utf8Char c = decode_utf8(text, begin);
    if (c.length == 0 || !is_unicode_white_space(c.code_point)) break;
    begin += c.length;
  }
  while (end > begin) {
    // The start of the last character: at most three continuation bytes before the end.
    size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    // Cut at end, so that decoding cannot run into characters already trimmed.
    const Utf8Char c = decode_utf8(text.substr(0, end), start);
    // The sequence must reach exactly to end: for 20 80 the blank decodes to 1 byte of 2, and
    // trimming stops.
    if (c.length != end - start || !is_unicode_white_space(c.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace vandrel
