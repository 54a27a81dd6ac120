// The JSON keys of the Jaeger records, one table per record (see record_fields.h): the rows
// are in declaration order, which is also the order of a record given as an array.
#pragma once

#include <string_view>
#include <tuple>

#include "raw/jaeger.h"
#include "raw/record_fields.h"

namespace vandrel {

template <>
struct RecordTable<JaegerTrace> {
  static constexpr std::string_view kName = "JaegerTrace";
  // A row ties a pointer to member to its JSON key at compile time, so renaming the member leaves
  // the key as written. The row's place counts for the array form: `data` is position 0 and
  // `errors` position 4.
  static constexpr auto kFields = std::tuple{
      field<&JaegerTrace::data>("data"),     field<&JaegerTrace::total>("total"),
      field<&JaegerTrace::limit>("limit"),   field<&JaegerTrace::offset>("offset"),
      field<&JaegerTrace::errors>("errors"),
  };
};

// In the array form `spans` (position 1) comes ahead of `processes` (position 2), so a span's
// `processID` is met before the processes.
template <>
struct RecordTable<JaegerItem> {
  static constexpr std::string_view kName = "JaegerItem";
  static constexpr auto kFields = std::tuple{
      field<&JaegerItem::traceID>("traceID"),
      field<&JaegerItem::spans>("spans"),
      field<&JaegerItem::processes>("processes"),
      field<&JaegerItem::warnings>("warnings"),
  };
};

// A row added anywhere but at the end shifts the array form: `startTime` is position 5 here, and
// with a new row ahead of it an existing array would put its start time into the member before.
template <>
struct RecordTable<JaegerSpan> {
  static constexpr std::string_view kName = "JaegerSpan";
  static constexpr auto kFields = std::tuple{
      field<&JaegerSpan::traceID>("traceID"),
      field<&JaegerSpan::spanID>("spanID"),
      field<&JaegerSpan::flags>("flags"),
      field<&JaegerSpan::operationName>("operationName"),
      field<&JaegerSpan::references>("references"),
      field<&JaegerSpan::startTime>("startTime"),
      field<&JaegerSpan::duration>("duration"),
      field<&JaegerSpan::tags>("tags"),
      field<&JaegerSpan::logs>("logs"),
      field<&JaegerSpan::processID>("processID"),
      field<&JaegerSpan::warnings>("warnings"),
  };
};

// The array `["CHILD_OF", "a1", "b2"]` gives refType CHILD_OF, traceID a1 and spanID b2; without
// keys, only position tells the two ids apart.
template <>
struct RecordTable<JaegerReference> {
  static constexpr std::string_view kName = "JaegerReference";
  static constexpr auto kFields = std::tuple{
      field<&JaegerReference::refType>("refType"),
      field<&JaegerReference::traceID>("traceID"),
      field<&JaegerReference::spanID>("spanID"),
  };
};

// In the array form the type precedes the value: `["retries", "int64", 3]`.
template <>
struct RecordTable<JaegerTag> {
  static constexpr std::string_view kName = "JaegerTag";
  static constexpr auto kFields = std::tuple{
      field<&JaegerTag::key>("key"),
      field<&JaegerTag::type>("type"),
      field<&JaegerTag::value>("value"),
  };
};

template <>
struct RecordTable<JaegerLog> {
  static constexpr std::string_view kName = "JaegerLog";
  static constexpr auto kFields = std::tuple{
      field<&JaegerLog::timestamp>("timestamp"),
      field<&JaegerLog::fields>("fields"),
  };
};

// A record without fields: any object is one; its members are checked and skipped.
template <>
struct RecordTable<JaegerError> {
  static constexpr std::string_view kName = "JaegerError";
  // With no rows, no key matches and no array position has a member to fill.
  static constexpr auto kFields = std::tuple{};
};

}  // namespace vandrel
