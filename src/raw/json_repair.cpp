#include "raw/json_repair.h"

#include <algorithm>

namespace vandrel {
namespace {

// Length of the valid UTF-8 sequence at `pos` (lead byte >= 0x80), or 0.
size_t utf8_sequence_length(std::string_view s, size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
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
    return 0;
  }
  if (pos + need >= s.size()) return 0;
  for (size_t i = 1; i <= need; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return need + 1;
}

}  // namespace

RepairedText repair_for_first_stage(std::string_view text, std::string& out, size_t padding) {
  RepairedText result;
  out.assign(text);
  const auto fault = [&](size_t offset, const char* message, bool in_string) {
    if (result.first_fault.message.empty()) {
      result.first_fault = JsonFailure{message, std::min(offset + 1, text.size())};
    }
    if (in_string && result.poison_offset == JsonTokens::kNoOffset) {
      result.poison_offset = offset;
      result.poison_index = std::min(offset + 1, text.size());
      result.poison_message = message;
    }
  };
  bool in_string = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '"') {
      in_string = !in_string;
      ++pos;
      continue;
    }
    if (in_string && c == '\\') {
      // The escaped character: anything but ASCII text makes an invalid escape, which the
      // reader reports itself.
      if (++pos == text.size()) break;
      const auto e = static_cast<unsigned char>(text[pos]);
      if (e < 0x20 || (e >= 0x80 && utf8_sequence_length(text, pos) == 0)) {
        out[pos] = '#';
        ++pos;
      } else {
        pos += e < 0x80 ? 1 : utf8_sequence_length(text, pos);
      }
      continue;
    }
    if (in_string && c < 0x20) {
      fault(pos, "control character (\\u0000-\\u001F) found while parsing a string", true);
      out[pos] = ' ';
      ++pos;
      continue;
    }
    if (c < 0x80) {
      ++pos;
      continue;
    }
    const size_t n = utf8_sequence_length(text, pos);
    if (n != 0) {
      pos += n;
      continue;
    }
    fault(pos, in_string ? "invalid unicode code point" : "expected value", in_string);
    out[pos] = in_string ? '?' : '#';
    ++pos;
  }
  if (in_string) {
    // Closed at the end after one more character: the fault's place inside the string (and
    // something for a trailing backslash to escape).
    out.push_back(' ');
    out.push_back('"');
    fault(text.size(), "EOF while parsing a string", true);
  }
  result.size = out.size();
  out.append(padding, '\0');
  return result;
}

}  // namespace vandrel
