/*
 * Turns the bytes of a trace file into UTF-8 text and reports whether anything malformed was
 * replaced. The caller measures the mark with byte_order_mark_length and cuts it off first, since
 * decode_text does not skip it and would keep it as a character. UTF-16 is always rewritten into
 * the output buffer, while UTF-8 is copied there only when it needs repair. No state is kept
 * between calls.
 */
#include "raw/text_decode.h"

#include <simdjson.h>

#include <cstring>

#include "utils/utf8.h"

namespace vandrel {
namespace {

// UTF-16 to UTF-8: an unpaired surrogate becomes one U+FFFD, and so does an odd last byte
// or a lead surrogate at the end (together just one).
bool decode_utf16(std::string_view bytes, bool big_endian, PaddedBuffer& out) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t units = bytes.size() / 2;
  // A unit yields at most 3 bytes and a surrogate pair 4 for its two units; the extra 3 hold the
  // replacement for an odd last byte.
  char* dst = out.reserve(units * 3 + 3);
  size_t w = 0;
  bool replaced = false;
  uint32_t lead = 0;
  for (size_t i = 0; i < units; ++i) {
    const unsigned char b0 = in[2 * i];
    const unsigned char b1 = in[2 * i + 1];
    const uint32_t unit = big_endian ? (uint32_t{b0} << 8 | b1) : (uint32_t{b1} << 8 | b0);
    if (lead != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        w += encode_utf8(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00), dst + w);
        lead = 0;
        continue;
      }
      // Only the waiting lead is replaced here; the current unit is then handled below, and may
      // itself be a new lead.
      w += kUtf8Replacement.copy(dst + w, kUtf8Replacement.size());
      replaced = true;
      lead = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      w += kUtf8Replacement.copy(dst + w, kUtf8Replacement.size());
      replaced = true;
    } else {
      w += encode_utf8(unit, dst + w);
    }
  }
  if (lead != 0 || bytes.size() % 2 != 0) {
    w += kUtf8Replacement.copy(dst + w, kUtf8Replacement.size());
    replaced = true;
  }
  out.set_size(w);
  return replaced;
}

}  // namespace

const char* encoding_name(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return "UTF-8";
    case TextEncoding::Utf16Le:
      return "UTF-16LE";
    case TextEncoding::Utf16Be:
      return "UTF-16BE";
  }
  return "";
}

size_t byte_order_mark_length(TextEncoding encoding, std::string_view bytes) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    case TextEncoding::Utf16Le:
      return bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE" ? 2 : 0;
    case TextEncoding::Utf16Be:
      return bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF" ? 2 : 0;
  }
  return 0;
}

bool decode_text(TextEncoding encoding, std::string_view bytes, PaddedBuffer& out, bool& in_place) {
  in_place = false;
  if (encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be) {
    return decode_utf16(bytes, encoding == TextEncoding::Utf16Be, out);
  }
  if (simdjson::validate_utf8(bytes.data(), bytes.size())) {
    in_place = true;
    return false;
  }
  // The repaired text can be longer than the input, so the buffer is sized from the result.
  const std::string text = lossy_utf8(bytes);
  std::memcpy(out.reserve(text.size()), text.data(), text.size());
  out.set_size(text.size());
  return true;
}

}  // namespace vandrel
