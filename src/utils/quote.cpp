/*
 * Writes text between double quotes, with escapes for what would not show plainly, into a string
 * it appends to or returns. append_quoted_impl copies plain ASCII runs whole, decodes the rest one
 * character at a time for append_char_escaped, and writes undecodable bytes in hex; paths differ
 * only in that a single quote is escaped too.
 */
#include "utils/quote.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "utils/utf8.h"

namespace vandrel {
namespace {

bool is_printable(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return true;
  // Control characters, 0x00 to 0x1F and 0x7F to 0x9F, are settled here without asking ICU.
  if (cp < 0xA0) return false;
  const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(cp)));
  switch (type) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      break;
  }
  return !u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND);
}

void append_char_escaped(std::string& out, char32_t cp, std::string_view raw, bool path) {
  switch (cp) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\0':
      out += "\\0";
      return;
    case '\'':
      if (path) {
        out += "\\'";
        return;
      }
      break;
    default:
      break;
  }
  if (is_printable(cp)) {
    out.append(raw);
  } else {
    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<uint32_t>(cp));
  }
}

void append_quoted_impl(std::string& out, std::string_view text, bool path) {
  out.push_back('"');
  size_t pos = 0;
  while (pos < text.size()) {
    // Printable ASCII needing no escape is copied a run at a time.
    size_t end = pos;
    while (end < text.size()) {
      const auto c = static_cast<unsigned char>(text[end]);
      // Must stop at whatever append_char_escaped would change: a character escaped there but
      // missing here would be copied raw.
      if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\' || (path && c == '\'')) break;
      ++end;
    }
    if (end > pos) {
      out.append(text.data() + pos, end - pos);
      pos = end;
      continue;
    }
    const Utf8Char ch = decode_utf8(text, pos);
    if (ch.length == 0) {
      // The field valid serves here as the count of bytes to escape, and must be at least 1 or the
      // loop would not advance. A lone byte 0xFF becomes \xFF.
      const size_t bad = utf8_prefix(text, pos).valid;
      for (size_t i = 0; i < bad; ++i) {
        fmt::format_to(std::back_inserter(out), "\\x{:02X}",
                       static_cast<unsigned char>(text[pos + i]));
      }
      pos += bad;
      continue;
    }
    append_char_escaped(out, ch.code_point, text.substr(pos, ch.length), path);
    pos += ch.length;
  }
  out.push_back('"');
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  append_quoted_impl(out, text, false);
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

std::string quoted_path(std::string_view path_bytes) {
  std::string out;
  append_quoted_impl(out, path_bytes, true);
  return out;
}

}  // namespace vandrel
