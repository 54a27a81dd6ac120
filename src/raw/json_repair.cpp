#include "raw/json_repair.h"

#include <algorithm>

#include "utils/utf8.h"

namespace vandrel {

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
