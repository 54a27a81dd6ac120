/*
 * Brings ids to one lower-case hex spelling, decoding base64 only where length, alphabet and
 * decoded size all agree.
 */
#include "raw/otlp_ids.h"

#include <algorithm>

#include "utils/base64.h"

namespace vandrel {
namespace {

bool is_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// The byte length of a trace id (16) or a span id (8) written in base64 of `length` chars.
size_t decoded_length(size_t length) {
  return length == kBase64TraceIdLength ? 16 : 8;
}

}  // namespace

void append_otlp_id(std::string_view text, size_t base64_length, std::string& out) {
  // Hex wins over base64: 24 digits are valid in both alphabets, and they are kept as they are
  // rather than decoded.
  if (text.size() == base64_length && !is_hex(text)) {
    std::string bytes;
    if (base64_decode(text, bytes) && bytes.size() == decoded_length(base64_length)) {
      static constexpr char kHex[] = "0123456789abcdef";
      for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        out.push_back(kHex[u >> 4]);
        out.push_back(kHex[u & 0xF]);
      }
      return;
    }
  }
  // Also reached when decoding fails or gives another size; nothing has been appended to out by
  // then, so the text is added just once.
  const size_t at = out.size();
  out.resize(at + text.size());
  char* p = out.data() + at;
  for (const char c : text) *p++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool is_zero_id(std::string_view id) {
  // all_of is true for an empty range, which makes a missing id count as zero.
  return std::all_of(id.begin(), id.end(), [](char c) { return c == '0'; });
}

}  // namespace vandrel
