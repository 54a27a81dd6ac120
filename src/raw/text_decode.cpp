#include "raw/text_decode.h"

#include <simdjson.h>

#include <cstring>

#include "utils/quote.h"

namespace vandrel {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

size_t put_utf8(char* dst, uint32_t cp) {
  if (cp < 0x80) {
    dst[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    dst[0] = static_cast<char>(0xC0 | (cp >> 6));
    dst[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    dst[0] = static_cast<char>(0xE0 | (cp >> 12));
    dst[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    dst[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  dst[0] = static_cast<char>(0xF0 | (cp >> 18));
  dst[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  dst[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  dst[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// UTF-16 to UTF-8: an unpaired surrogate becomes one U+FFFD, and so does an odd last byte
// or a lead surrogate at the end (together just one).
bool decode_utf16(std::string_view bytes, bool big_endian, PaddedBuffer& out) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t units = bytes.size() / 2;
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
        w += put_utf8(dst + w, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        lead = 0;
        continue;
      }
      std::memcpy(dst + w, kReplacement, 3);
      w += 3;
      replaced = true;
      lead = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      std::memcpy(dst + w, kReplacement, 3);
      w += 3;
      replaced = true;
    } else {
      w += put_utf8(dst + w, unit);
    }
  }
  if (lead != 0 || bytes.size() % 2 != 0) {
    std::memcpy(dst + w, kReplacement, 3);
    w += 3;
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
  const std::string text = lossy_utf8(bytes);
  std::memcpy(out.reserve(text.size()), text.data(), text.size());
  out.set_size(text.size());
  return true;
}

}  // namespace vandrel
