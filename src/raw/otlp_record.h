// The compact byte form in which OTLP spans wait, between reading and the hand-over of their
// traces, for the Jaeger records they become: only what the mapping needs, as varints and
// length-prefixed texts, with attribute keys as numbers into a table.
//
// A span body:
//   text span id, text parent span id (empty: none), text name,
//   varint start time (ns), varint end time (ns), byte kind (0..5), byte status code (0..2),
//   text status message, attributes, varint number of events, then per event:
//   varint time (ns), text name, attributes.
// Attributes: varint count, then per attribute: key, byte ValueKind, value:
//   String, Bytes, DoubleText, Composite: text; Bool: byte; Int: zigzag varint;
//   Double: 8 bytes; Empty: nothing.
// A key is a varint: the key's number in the key table plus 1, or 0 followed by the text.
// A resource is its attributes; a scope is text name, text version.
// A text is a varint length and the bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vandrel::otlp {

// How a value is typed and kept: the tag type and JSON kind it becomes.
enum class ValueKind : uint8_t {
  String,      // "string", a JSON text
  Bool,        // "bool", true / false
  Int,         // "int64", a JSON integer
  Double,      // "float64", a JSON number
  DoubleText,  // "float64", a JSON text (NaN, Infinity, -Infinity)
  Bytes,       // "binary", the base64 text
  Composite,   // "string", an array or key/value list as its compact JSON text
  Empty,       // "string", the empty text (no value given)
};

inline void put_varint(std::string& out, uint64_t v) {
  char bytes[10];
  size_t n = 0;
  while (v >= 0x80) {
    bytes[n++] = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  bytes[n++] = static_cast<char>(v);
  out.append(bytes, n);
}

inline void put_byte(std::string& out, uint8_t b) {
  out.push_back(static_cast<char>(b));
}

// A count written before the entries that follow it in `out`, from `start` on, where one
// byte was left for it.
inline void put_count_before(std::string& out, size_t start, uint64_t count) {
  if (count < 0x80) {
    out[start] = static_cast<char>(count);
    return;
  }
  std::string bytes;
  put_varint(bytes, count);
  out.replace(start, 1, bytes);
}

inline void put_text(std::string& out, std::string_view text) {
  put_varint(out, text.size());
  out.append(text);
}

inline void put_int(std::string& out, int64_t v) {
  put_varint(out, (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
}

inline void put_double(std::string& out, double v) {
  char bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  out.append(bytes, sizeof v);
}

// Reads what the put_ functions wrote; the bytes were written by this program, so they are
// trusted to be complete.
class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : p_(bytes.data()), end_(p_ + bytes.size()) {}

  bool at_end() const { return p_ == end_; }
  uint64_t varint() {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const auto b = static_cast<uint8_t>(*p_++);
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (b < 0x80) return v;
    }
  }
  uint8_t byte() { return static_cast<uint8_t>(*p_++); }
  std::string_view text() {
    const auto n = static_cast<size_t>(varint());
    const std::string_view t(p_, n);
    p_ += n;
    return t;
  }
  int64_t int_value() {
    const uint64_t z = varint();
    return static_cast<int64_t>((z >> 1) ^ (~(z & 1) + 1));
  }
  double double_value() {
    double v;
    std::memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
    return v;
  }
  const char* position() const { return p_; }

 private:
  const char* p_;
  const char* end_;
};

}  // namespace vandrel::otlp
