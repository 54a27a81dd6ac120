/*
 * Encodes a statistics record as plain bytes by giving the DumpTree walk a writer that leaves out
 * names and separators. Only lengths and values reach the buffer, so a reader has to know the
 * field order, and any change to the walk changes the format.
 */
#include "stats/file/dump_formats.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "stats/file/dump_tree.h"

namespace vandrel {
namespace {

class BincodeWriter {
 public:
  explicit BincodeWriter(OutBuffer& out) : out_(out) {}

  // The empty hooks exist because DumpTree calls them for both formats; here the position of a
  // value alone identifies it.
  void begin_record() {}
  void field(std::string_view) {}
  void end_record() {}
  void begin_list(size_t n) { u64(n); }
  void item() {}
  void end_list() {}
  void begin_pair() {}
  void end_pair() {}
  void begin_map(size_t n) { u64(n); }
  void key(std::string_view text_key) { text(text_key); }
  void key(int16_t code) { put_le(code); }
  void end_map() {}

  void u16(uint16_t v) { put_le(v); }
  void i32(int32_t v) { put_le(v); }
  void u64(uint64_t v) { put_le(v); }
  void boolean(bool b) { out_.put(b ? 1 : 0); }
  void text(std::string_view s) {
    u64(s.size());
    out_.write(s.data(), s.size());
  }
  // The enum's ordinal is stored, so reordering the enumerators would change the meaning of
  // existing dumps.
  void direction(CallDirection d) { put_le(static_cast<uint32_t>(d)); }

  void i64_list(const std::vector<int64_t>& v) { number_list(v); }
  void u64_list(const std::vector<uint64_t>& v) { number_list(v); }
  // The walk calls this once per part, so the number of calls is written before each of the two
  // lists.
  void call_times(const CallTimes& times, CallPart part) {
    u64(times.size());
    if (part == CallPart::Durations) {
      times.for_each([&](int64_t, int64_t d) { put_le(d); });
    } else {
      times.for_each([&](int64_t s, int64_t) { put_le(s); });
    }
  }

 private:
  template <typename T>
  void put_le(T v) {
    // The unsigned value keeps the bit pattern of negative numbers: an int16_t of -2 becomes
    // 0xFFFE and is written as FE FF.
    const auto u = static_cast<std::make_unsigned_t<T>>(v);
    char* p = out_.reserve(sizeof(T));
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &u, sizeof(T));
    } else {
      for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<char>(u >> (8 * i));
    }
    out_.commit(p + sizeof(T));
  }
  template <typename T>
  void number_list(const std::vector<T>& v) {
    // The length is written even for an empty list. On a little-endian host the vector's memory
    // already has the encoded layout, so one block write gives the same bytes as the loop.
    u64(v.size());
    if constexpr (std::endian::native == std::endian::little) {
      // (An empty vector may have no storage: memcpy must not see its null pointer.)
      if (!v.empty()) out_.write(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
    } else {
      for (const T x : v) put_le(x);
    }
  }

  OutBuffer& out_;
};

}  // namespace

void write_bincode(OutBuffer& out, const StatsRec& rec) {
  BincodeWriter writer(out);
  DumpTree(writer).write(rec);
}

}  // namespace vandrel
