#include "stats/file/dump_formats.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "stats/file/dump_tree.h"
#include "utils/decimal_text.h"

namespace vandrel {
namespace {

// Escape letter per byte: 0 for none, 'u' for \u00xx, else the letter after the backslash.
constexpr std::array<char, 256> make_escape_table() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}
constexpr std::array<char, 256> kEscape = make_escape_table();
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr size_t kMaxNumberChars = kDecimalTextRoom;  // "-9223372036854775808"
// The dump tree nests at most eight containers deep.
constexpr int kMaxDepth = 15;
constexpr char kBlanks[2 * kMaxDepth + 1] = "                              ";

class PrettyJsonWriter {
 public:
  explicit PrettyJsonWriter(OutBuffer& out) : out_(out) {}

  void begin_record() { open('{'); }
  void field(std::string_view name) { member(name); }
  void end_record() { close('}'); }
  void begin_list(size_t) { open('['); }
  void item() { next_line(); }
  void end_list() { close(']'); }
  void begin_pair() { open('['); }
  void end_pair() { close(']'); }
  void begin_map(size_t) { open('{'); }
  void key(std::string_view name) { member(name); }
  void key(int16_t code) {
    next_line();
    char* p = out_.reserve(kMaxNumberChars + 4);
    *p++ = '"';
    p = std::to_chars(p, p + kMaxNumberChars, code).ptr;
    std::memcpy(p, "\": ", 3);
    out_.commit(p + 3);
  }
  void end_map() { close('}'); }

  void u16(uint16_t v) { number(v); }
  void i32(int32_t v) { number(v); }
  void u64(uint64_t v) { number(v); }
  void boolean(bool b) { b ? out_.write("true", 4) : out_.write("false", 5); }
  void text(std::string_view s) { string(s); }
  void direction(CallDirection d) {
    switch (d) {
      case CallDirection::Inbound:
        out_.write("\"Inbound\"");
        break;
      case CallDirection::Outbound:
        out_.write("\"Outbound\"");
        break;
      default:
        out_.write("\"Unknown\"");
        break;
    }
  }

  void i64_list(const std::vector<int64_t>& v) { number_list(v); }
  void u64_list(const std::vector<uint64_t>& v) { number_list(v); }
  void call_times(const CallTimes& times, CallPart part) {
    if (part == CallPart::Durations) {
      number_list(times.size(),
                  [&](auto&& put) { times.for_each([&](int64_t, int64_t d) { put(d); }); });
    } else {
      number_list(times.size(),
                  [&](auto&& put) { times.for_each([&](int64_t s, int64_t) { put(s); }); });
    }
  }

 private:
  void open(char c) {
    out_.put(c);
    ++depth_;
    empty_[depth_] = true;
  }
  void close(char c) {
    if (!empty_[depth_]) {
      char* p = out_.reserve(1 + 2 * kMaxDepth + 1);
      *p++ = '\n';
      std::memcpy(p, kBlanks, 2 * (depth_ - 1));
      p += 2 * (depth_ - 1);
      *p++ = c;
      out_.commit(p);
    } else {
      out_.put(c);
    }
    --depth_;
  }
  // The separator and indentation before an element.
  char* element_start(char* p) {
    if (!empty_[depth_]) *p++ = ',';
    empty_[depth_] = false;
    *p++ = '\n';
    std::memcpy(p, kBlanks, 2 * depth_);
    return p + 2 * depth_;
  }
  void next_line() { out_.commit(element_start(out_.reserve(2 + 2 * kMaxDepth))); }
  void member(std::string_view name) {
    next_line();
    string(name);
    out_.write(": ", 2);
  }

  template <typename T>
  void number(T v) {
    using Wide = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
    out_.commit(write_decimal(out_.reserve(kMaxNumberChars), static_cast<Wide>(v)));
  }
  template <typename T>
  void number_list(const std::vector<T>& v) {
    number_list(v.size(), [&](auto&& put) {
      for (const T x : v) put(x);
    });
  }
  // The `n` numbers that `each` hands to the function it is given, in order. Flattened: the
  // digit conversion stays inlined in the loop that writes most of a dump.
  template <typename Each>
  [[gnu::flatten]] void number_list(size_t n, Each&& each) {
    open('[');
    if (n > 0) {
      // The lists hold most of a dump: the separator and indentation before each further
      // element are copied as one block of fixed size, and the position moves by their length.
      char separator[2 + 2 * kMaxDepth];
      separator[0] = ',';
      separator[1] = '\n';
      std::memcpy(separator + 2, kBlanks, 2 * kMaxDepth);
      const size_t separator_length = 2 + 2 * static_cast<size_t>(depth_);
      bool first = true;
      each([&](auto x) {
        char* p;
        if (first) {
          first = false;
          p = element_start(out_.reserve(2 + 2 * kMaxDepth + kMaxNumberChars));
        } else {
          p = out_.reserve(sizeof separator + kMaxNumberChars);
          std::memcpy(p, separator, sizeof separator);
          p += separator_length;
        }
        out_.commit(write_decimal(p, x));
      });
    }
    close(']');
  }

  void string(std::string_view s) {
    out_.put('"');
    const char* p = s.data();
    const char* const end = p + s.size();
    const char* start = p;
    for (;;) {
      // Plain runs (most texts are plain throughout) are passed over eight bytes at a time.
      while (end - p >= 8 && !has_escaped_byte(p)) p += 8;
      if (p == end) break;
      const auto c = static_cast<unsigned char>(*p);
      const char esc = kEscape[c];
      ++p;
      if (esc == 0) continue;
      out_.write(start, static_cast<size_t>(p - 1 - start));
      if (esc == 'u') {
        const char seq[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 15]};
        out_.write(seq, 6);
      } else {
        const char seq[2] = {'\\', esc};
        out_.write(seq, 2);
      }
      start = p;
    }
    out_.write(start, static_cast<size_t>(end - start));
    out_.put('"');
  }

  // Whether any of the eight bytes at `p` is escaped: a control character, '"' or '\\'.
  static bool has_escaped_byte(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    auto any_zero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const uint64_t below_space = (x - 0x20 * kOnes) & ~x & kHighs;
    return (below_space | any_zero(x ^ ('"' * kOnes)) | any_zero(x ^ ('\\' * kOnes))) != 0;
  }

  OutBuffer& out_;
  int depth_ = 0;
  std::array<bool, kMaxDepth + 1> empty_{};
};

}  // namespace

void write_json(OutBuffer& out, const StatsRec& rec) {
  PrettyJsonWriter writer(out);
  DumpTree(writer).write(rec);
}

}  // namespace vandrel
