// Records of bytes that this program writes and reads back itself (spans and traces while
// they wait): varints (7 bits a byte), signed numbers zigzag-coded, texts as their length
// and bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vandrel {

// A signed number (as its two's-complement bits) with small magnitudes on small codes, and back.
inline uint64_t zigzag(uint64_t v) {
  return (v << 1) ^ static_cast<uint64_t>(static_cast<int64_t>(v) >> 63);
}
inline uint64_t unzigzag(uint64_t z) {
  return (z >> 1) ^ (0 - (z & 1));
}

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
  put_varint(out, zigzag(static_cast<uint64_t>(v)));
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
  int64_t int_value() { return static_cast<int64_t>(unzigzag(varint())); }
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

}  // namespace vandrel
