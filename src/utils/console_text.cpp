#include "utils/console_text.h"

#include <cstdint>
#include <cstring>

#include "utils/utf8.h"

namespace vandrel {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes is below 0x20 or above 0x7E (a control or not ASCII): the
// usual word-wide byte comparisons, exact about whether there is one.
constexpr bool has_byte_to_look_at(uint64_t w) {
  const uint64_t below_blank = (w - kOnes * 0x20) & ~w & kHighs;
  const uint64_t above_tilde = ((w + kOnes * (127 - 0x7E)) | w) & kHighs;
  return (below_blank | above_tilde) != 0;
}

// The next character from `pos` on that is shown escaped: where it starts and its bytes (1,
// or 2 for a C1 control); pos == text.size() when there is none.
struct Escaped {
  size_t pos;
  size_t size;
};

Escaped next_escaped(std::string_view text, size_t pos) {
  const size_t n = text.size();
  while (pos < n) {
    if (pos + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, text.data() + pos, 8);
      if (!has_byte_to_look_at(w)) {
        pos += 8;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x20 && b < 0x7F) {
      ++pos;
      continue;
    }
    if (b < 0x80) return {pos, 1};
    const size_t length = utf8_sequence_length(text, pos);
    if (length == 0) return {pos, 1};
    if (b == 0xC2 && static_cast<unsigned char>(text[pos + 1]) < 0xA0) return {pos, 2};
    pos += length;
  }
  return {n, 0};
}

void append_escape(std::string& out, std::string_view text, Escaped e) {
  constexpr const char* kHex = "0123456789abcdef";
  const auto b = static_cast<unsigned char>(text[e.pos]);
  // A well-formed character below 0x80 or a C1 control: its code point; otherwise a byte.
  const bool character = b < 0x80 || e.size == 2;
  const unsigned cp = e.size == 2 ? static_cast<unsigned char>(text[e.pos + 1]) : b;
  if (character) {
    const char escape[] = {'\\', 'u', '0', '0', kHex[cp >> 4], kHex[cp & 0xF]};
    out.append(escape, sizeof escape);
  } else {
    const char escape[] = {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
    out.append(escape, sizeof escape);
  }
}

void append_escaped_from(std::string& out, std::string_view text, Escaped e) {
  size_t done = 0;
  while (e.pos < text.size()) {
    out.append(text.data() + done, e.pos - done);
    append_escape(out, text, e);
    done = e.pos + e.size;
    e = next_escaped(text, done);
  }
  out.append(text.data() + done, text.size() - done);
}

}  // namespace

size_t console_escape_start(std::string_view text) {
  return next_escaped(text, 0).pos;
}

void append_console_text(std::string& out, std::string_view text) {
  append_escaped_from(out, text, next_escaped(text, 0));
}

void write_console_text(std::FILE* stream, std::string_view text) {
  const Escaped first = next_escaped(text, 0);
  if (first.pos == text.size()) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  std::string shown;
  shown.reserve(text.size() + 16);
  append_escaped_from(shown, text, first);
  std::fwrite(shown.data(), 1, shown.size(), stream);
}

}  // namespace vandrel
