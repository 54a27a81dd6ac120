// How a record of a JSON document is described to its reader: one table per record, one row
// per field in declaration order, with the field's JSON key and the member it is read into.
// Everything else the reader needs follows from the table at compile time: the look-up of a
// key, which fields are required, how many values a record given as an array holds, and the
// names of the record in messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vandrel {

namespace record_fields_detail {

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class Pointer>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
  using Record = R;
  using Type = T;
};

}  // namespace record_fields_detail

// One row: the key of a field and the member it is read into. How the field is read follows
// from the member's type. A std::optional member makes an optional field (missing or null
// leave it absent); any other member a required one.
template <auto Member>
struct Field {
  using Record = typename record_fields_detail::MemberPointer<decltype(Member)>::Record;
  using Type = typename record_fields_detail::MemberPointer<decltype(Member)>::Type;
  static constexpr bool kRequired = !record_fields_detail::kIsOptional<Type>;
  static Type& of(Record& record) { return record.*Member; }

  std::string_view key;  // a string literal, so a NUL follows it
};

template <auto Member>
constexpr Field<Member> field(std::string_view key) {
  return {key};
}

// The table of a record, specialised for each record type:
//   static constexpr std::string_view kName = "JaegerTag";
//   static constexpr auto kFields = std::tuple{field<&JaegerTag::key>("key"), ...};
template <class Record>
struct RecordTable;

// A text put together at compile time, followed by a NUL.
template <size_t Size>
class FixedText {
 public:
  constexpr void append(std::string_view piece) {
    for (const char c : piece) chars_[size_++] = c;
  }
  constexpr void append_decimal(size_t value) {
    char digits[20] = {};
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) chars_[size_++] = digits[--n];
  }
  constexpr const char* c_str() const { return chars_; }
  constexpr std::string_view view() const { return {chars_, size_}; }

 private:
  char chars_[Size + 1] = {};
  size_t size_ = 0;
};

constexpr size_t decimal_length(size_t value) {
  size_t n = 1;
  for (; value >= 10; value /= 10) ++n;
  return n;
}

template <class Table, size_t... I>
constexpr auto keys_of(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(Table::kFields).key...};
}

template <class Table, size_t... I>
constexpr uint32_t required_mask(std::index_sequence<I...>) {
  using Rows = std::remove_const_t<decltype(Table::kFields)>;
  return (0u | ... | (std::tuple_element_t<I, Rows>::kRequired ? uint32_t{1} << I : 0u));
}

// What follows from the table of `Record`.
template <class Record>
class RecordFields {
  using Table = RecordTable<Record>;
  using Rows = std::remove_const_t<decltype(Table::kFields)>;

 public:
  static constexpr size_t kCount = std::tuple_size_v<Rows>;
  static_assert(kCount <= 32, "fields are counted in 32-bit masks");
  template <size_t I>
  using Row = std::tuple_element_t<I, Rows>;

  static constexpr std::array<std::string_view, kCount> kKeys =
      keys_of<Table>(std::make_index_sequence<kCount>());
  static constexpr uint32_t kRequired = required_mask<Table>(std::make_index_sequence<kCount>());

  // "struct JaegerSpan": the kind expected where a value of another kind stands.
  static constexpr auto kStruct = [] {
    constexpr std::string_view kWord = "struct ";
    FixedText<kWord.size() + Table::kName.size()> text;
    text.append(kWord);
    text.append(Table::kName);
    return text;
  }();
  // "struct JaegerSpan with 11 elements": the length expected of the record as an array.
  static constexpr auto kLength = [] {
    constexpr std::string_view kWith = " with ";
    constexpr std::string_view kElements = " elements";
    FixedText<kStruct.view().size() + kWith.size() + decimal_length(kCount) + kElements.size()>
        text;
    text.append(kStruct.view());
    text.append(kWith);
    text.append_decimal(kCount);
    text.append(kElements);
    return text;
  }();

  // Calls `visit.template operator()<I>()` for field I, the one whose key is `key`; false
  // when there is none. Keys are compared as constants, length first.
  template <class Visit>
  static bool visit_key(std::string_view key, Visit&& visit) {
    return visit_key(key, visit, std::make_index_sequence<kCount>());
  }

  // Calls `visit.template operator()<I>()` for each field I, in declaration order.
  template <class Visit>
  static void visit_each(Visit&& visit) {
    visit_each(visit, std::make_index_sequence<kCount>());
  }

 private:
  template <class Visit, size_t... I>
  static bool visit_key(std::string_view key, Visit& visit, std::index_sequence<I...>) {
    return (... || (key.size() == kKeys[I].size() &&
                    std::memcmp(key.data(), kKeys[I].data(), kKeys[I].size()) == 0 &&
                    (visit.template operator()<I>(), true)));
  }
  template <class Visit, size_t... I>
  static void visit_each(Visit& visit, std::index_sequence<I...>) {
    (visit.template operator()<I>(), ...);
  }
};

}  // namespace vandrel
