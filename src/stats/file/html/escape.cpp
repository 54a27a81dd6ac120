/*
 * Copies text into markup in one pass: ASCII bytes go through a switch, longer UTF-8 sequences are
 * checked and then copied or replaced whole. The other two functions wrap this routine, so its
 * rules hold for them too.
 */
#include "stats/file/html/escape.h"

#include "utils/utf8.h"

namespace vandrel {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      switch (b) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&#39;";
          break;
        case '\t':
        case '\n':
        case '\r':
          out += static_cast<char>(b);
          break;
        default:
          if (b < 0x20 || b == 0x7F) {
            out += kReplacement;
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    const size_t len = utf8_sequence_length(text, i);
    // A length of 0 means no valid sequence starts here. Skipping just one byte keeps what
    // follows: the bytes C3 41 give U+FFFD and then the letter A.
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    const std::string_view seq = text.substr(i, len);
    // U+FFFE and U+FFFF (EF BF BE, EF BF BF) and the C1 controls (C2 80 ... C2 9F).
    const bool not_xml = (seq == "\xEF\xBF\xBE" || seq == "\xEF\xBF\xBF");
    // The second byte separates the controls from printable characters: C2 85 is replaced, C2 A0
    // (no-break space) is kept.
    const bool c1 = len == 2 && b == 0xC2 && static_cast<unsigned char>(seq[1]) < 0xA0;
    out += (not_xml || c1) ? kReplacement : seq;
    i += len;
  }
}

std::string escaped(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

void append_isolated(std::string& out, std::string_view text) {
  out += "\xE2\x81\xA8";  // U+2068 FIRST STRONG ISOLATE
  append_escaped(out, text);
  out += "\xE2\x81\xA9";  // U+2069 POP DIRECTIONAL ISOLATE
}

}  // namespace vandrel
