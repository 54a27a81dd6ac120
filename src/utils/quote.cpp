#include "utils/quote.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "utils/utf8.h"

namespace vandrel {
namespace {

// Decodes one UTF-8 scalar at `pos`; returns its length, or 0 when the bytes there are not
// a valid UTF-8 sequence.
size_t decode_utf8(std::string_view s, size_t pos, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool is_printable(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return true;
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
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && !(path && c == '\'')) {
      out.push_back(static_cast<char>(c));
      ++pos;
      continue;
    }
    char32_t cp;
    const size_t len = decode_utf8(text, pos, cp);
    if (len == 0) {
      const size_t bad = utf8_prefix(text, pos).valid;
      for (size_t i = 0; i < bad; ++i) {
        fmt::format_to(std::back_inserter(out), "\\x{:02X}",
                       static_cast<unsigned char>(text[pos + i]));
      }
      pos += bad;
      continue;
    }
    append_char_escaped(out, cp, text.substr(pos, len), path);
    pos += len;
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

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    const size_t len = decode_utf8(bytes, pos, cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      pos += utf8_prefix(bytes, pos).valid;
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    const size_t len = decode_utf8(bytes, pos, cp);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

}  // namespace vandrel
