/*
 * Decodes base64 in groups of four characters, each giving 24 bits and so three bytes, less one
 * for each padding character.
 */
#include "utils/base64.h"

#include <cstdint>

namespace vandrel {
namespace {

// The 6-bit value of a base64 character, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

bool base64_decode(std::string_view text, std::string& out) {
  if (text.size() % 4 != 0) return false;
  // The output may already hold bytes, so a failure cuts it back to this length.
  const size_t kept = out.size();
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // "xx==" and "xxx=" end the text; padding elsewhere is no base64.
    const size_t padding = !last ? 0 : text[i + 3] != '=' ? 0 : text[i + 2] == '=' ? 2 : 1;
    uint32_t bits = 0;
    for (size_t k = 0; k < 4; ++k) {
      // Only padding skips the alphabet check: in "x===" two places are padding, and the "=" at k
      // = 1 fails.
      const int v = k < 4 - padding ? sextet(text[i + k]) : 0;
      if (v < 0) {
        out.resize(kept);
        return false;
      }
      bits = bits << 6 | static_cast<uint32_t>(v);
    }
    // "TWE=" gives 0x4D6100, of which 0x4D and 0x61 are kept.
    out.push_back(static_cast<char>(bits >> 16));
    if (padding < 2) out.push_back(static_cast<char>(bits >> 8 & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return true;
}

}  // namespace vandrel
