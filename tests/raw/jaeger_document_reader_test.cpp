/*
 * Feeds JSON texts to the Jaeger document reader and checks the records it builds or the exact
 * error it reports, down to line and column. Small builders wrap the members under test in an
 * otherwise complete document and put them on the second line, so that expected columns can be
 * counted from the start of the tested text. The fixture keeps one reader for all documents of a
 * test, which lets a leftover of one document show up in the next. The later tests compare a used
 * reader, a reader that drops tags and a reader with small windows against another reader given
 * the same text.
 */
#include "raw/jaeger_document_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "jaeger_document.h"
#include "support/read_document.h"

namespace vandrel {
namespace {

using testing_support::read_document;
using testing_support::ReadDocument;

// A document with one span: `line1` ends the first line of the span's members, `line2` (on
// the second line, from column 1) holds the members under test.
std::string span_document(std::string_view line2) {
  // The first line leaves out `startTime` and `tags`, so `line2` has to bring both for the span to
  // be complete. Members that are already there, such as `spanID`, count as duplicates when given
  // again. The span's closing brace follows `line2` directly: `"startTime":1` is 13 characters
  // long, so the missing `tags` is reported at column 14.
  return std::string(
             R"({"data":[{"traceID":"t","processes":{},"spans":[{"traceID":"t","spanID":"s",)"
             R"("operationName":"op","references":[],"logs":[],"processID":"p1","duration":2,)") +
         "\n" + std::string(line2) + R"(}]}],"total":1,"limit":0,"offset":0})";
}

// A document whose envelope is complete; `line2` (second line) adds members to it.
std::string envelope(std::string_view line2) {
  return std::string(R"({"data":[],"total":1,"limit":0,"offset":0,)") + "\n" + std::string(line2) +
         "}";
}

// One reader for all documents of a test, as for all files of a run: whatever a document
// leaves in it must not show in the next one.
class JaegerDocumentReaderTest : public ::testing::Test {
 protected:
  // The description of the reading error, or "OK".
  std::string outcome(std::string_view json) {
    // Reads with the shared reader and makes success a text too, so that good and faulty documents
    // are checked by the same string comparison.
    const ReadDocument read = read_document(reader_, json);
    return read.ok ? "OK" : read.error;
  }

  // A failed reading is recorded but does not stop the test, and the result is returned all the
  // same. That is why callers mostly reach into it with `at()`, which throws on an empty list
  // where `[]` would be undefined.
  ReadDocument parse_ok(std::string_view json) {
    ReadDocument read = read_document(reader_, json);
    EXPECT_TRUE(read.ok) << read.error;
    return read;
  }

  // The generic value of the single tag of a span.
  JsonValue tag_value(std::string_view value_json) {
    // A tag's value may be any JSON value, so this is the shortest way to see how the reader keeps
    // one. The value is returned as a copy, since the document it came from ends with this call.
    const ReadDocument read =
        parse_ok(span_document(R"("startTime":1,"tags":[{"key":"k","type":"t","value":)" +
                               std::string(value_json) + "}]"));
    return read.items.at(0).spans.at(0).tags.at(0).value;
  }

  struct ErrorCase {
    std::string json;
    std::string description;
  };

  // The cases run in order through the one reader, so each of them also follows a failed reading.
  // The JSON text is printed on a mismatch, because all cases report from the same line of code.
  void expect_errors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
      EXPECT_EQ(outcome(c.json), c.description) << c.json;
    }
  }

  // GoogleTest builds a new fixture object for each test, so the reader is shared within a test
  // but not between tests.
  JaegerDocumentReader reader_;
};

TEST_F(JaegerDocumentReaderTest, ReadsEveryFieldOfAFullDocument) {
  // The members stand in another order than the record's fields: the numbers of the envelope come
  // before `data`, and the processes before the trace ID. `exporterExtra` is not a field and has
  // to be skipped with all its nested content.
  const ReadDocument read = parse_ok(R"({
  "errors": [{"code": 1, "msg": ["anything", {"goes": null}]}],
  "offset": 3, "limit": 2, "total": 1,
  "data": [{
    "warnings": ["w"],
    "processes": {"p2": {"serviceName": "b"}, "p1": {"serviceName": "a", "tags": []}},
    "traceID": "abc",
    "spans": [{
      "traceID": "abc", "spanID": "s1", "flags": 7, "operationName": "GET /x",
      "references": [{"refType": "CHILD_OF", "traceID": "abc", "spanID": "s0"}],
      "startTime": -9223372036854775808, "duration": -5,
      "tags": [{"key": "http.status_code", "type": "int64", "value": 200},
               {"key": "nothing", "type": "string", "value": null}],
      "logs": [{"timestamp": 9223372036854775807,
                "fields": [{"key": "event", "type": "string", "value": "error"}]}],
      "processID": "p1", "warnings": ["late"], "exporterExtra": {"deep": [1, 2, {}]}
    }]
  }]
})");
  EXPECT_EQ(read.document.total, 1);
  EXPECT_EQ(read.document.limit, 2);
  EXPECT_EQ(read.document.offset, 3);
  ASSERT_TRUE(read.document.errors.has_value());
  // An error record may hold anything, so only the number of records is checked.
  EXPECT_EQ(read.document.errors->size(), 1u);
  ASSERT_EQ(read.items.size(), 1u);
  const JaegerItem& item = read.items[0];
  EXPECT_EQ(item.traceID, "abc");
  EXPECT_EQ(item.warnings, std::vector<std::string>{"w"});
  ASSERT_EQ(item.processes.size(), 2u);
  // The document names p2 first. Processes come out ordered by key, whatever their order in the
  // text.
  EXPECT_EQ(item.processes[0].first, "p1");
  EXPECT_EQ(item.processes[1].first, "p2");
  ASSERT_EQ(item.spans.size(), 1u);
  const JaegerSpan& span = item.spans[0];
  EXPECT_EQ(span.traceID, "abc");
  EXPECT_EQ(span.spanID, "s1");
  // The optional compares equal to 7 only when it holds a value, so this also checks that the flag
  // is present.
  EXPECT_EQ(span.flags, 7);
  EXPECT_EQ(span.operationName, "GET /x");
  ASSERT_EQ(span.references.size(), 1u);
  EXPECT_EQ(span.references[0].refType, "CHILD_OF");
  EXPECT_EQ(span.references[0].traceID, "abc");
  EXPECT_EQ(span.references[0].spanID, "s0");
  // The start time and the log timestamp further down sit at the two ends of the signed 64-bit
  // range, where a detour through a double or a sign slip would change them.
  EXPECT_EQ(span.startTime, INT64_MIN);
  EXPECT_EQ(span.duration, -5);
  ASSERT_EQ(span.tags.size(), 2u);
  EXPECT_EQ(span.tags[0].key, "http.status_code");
  EXPECT_EQ(span.tags[0].type, "int64");
  // The kind kept follows the JSON text and not the tag's `type`: 200 has no sign, so it is held
  // as unsigned although the type says `int64`.
  EXPECT_EQ(std::get<uint64_t>(span.tags[0].value.value), 200u);
  // A null value is still a value: the tag is kept, not dropped or treated as missing its field.
  EXPECT_TRUE(span.tags[1].value.is_null());
  ASSERT_EQ(span.logs.size(), 1u);
  EXPECT_EQ(span.logs[0].timestamp, INT64_MAX);
  ASSERT_EQ(span.logs[0].fields.size(), 1u);
  EXPECT_EQ(span.logs[0].fields[0].value.as_string(), "error");
  EXPECT_EQ(span.processID, "p1");
  EXPECT_EQ(span.warnings, std::vector<std::string>{"late"});
}

TEST_F(JaegerDocumentReaderTest, OptionalMembersMissingOrNullAreAbsent) {
  // The first span writes its optional members as null and the second leaves them out. Both forms
  // must give an empty optional, which is why the loop below asks the same of each span.
  const ReadDocument read =
      parse_ok(R"({"data":[{"traceID":"t","spans":[{"traceID":"t","spanID":"a","flags":null,)"
               R"("operationName":"o","references":[],"startTime":1,"duration":2,"tags":[],)"
               R"("logs":[],"processID":"p","warnings":null},{"traceID":"t","spanID":"b",)"
               R"("operationName":"o","references":[],"startTime":1,"duration":2,"tags":[],)"
               R"("logs":[],"processID":"p"}],"processes":{},"warnings":null}],)"
               R"("total":0,"limit":0,"offset":0,"errors":null})");
  const JaegerItem& item = read.items.at(0);
  EXPECT_FALSE(item.warnings.has_value());
  EXPECT_FALSE(read.document.errors.has_value());
  for (const JaegerSpan& span : item.spans) {
    EXPECT_FALSE(span.flags.has_value());
    EXPECT_FALSE(span.warnings.has_value());
  }
  // Above, `errors` was null; here it is missing altogether.
  EXPECT_FALSE(
      parse_ok(R"({"data":[],"total":0,"limit":0,"offset":0})").document.errors.has_value());
}

TEST_F(JaegerDocumentReaderTest, RecordsAsArraysOfTheirFieldValues) {
  // In array form the position names the field, in the order traceID, spans, processes, warnings
  // for an item. An optional field cannot simply be left out, since the length must match; null
  // holds its place, as for the flags after `"s"` and the warnings at the end of the span and the
  // item.
  const ReadDocument read =
      parse_ok(R"([[["t",[["t","s",null,"op",[["CHILD_OF","t","p"]],5,6,[["k","string","v"]],)"
               R"([[7,[["e","string","x"]]]],"p1",null]],{"p1":{}},null]],1,2,3,[[],{"x":1}]])");
  EXPECT_EQ(read.document.total, 1);
  EXPECT_EQ(read.document.offset, 3);
  ASSERT_TRUE(read.document.errors.has_value());
  // An error record has no fields of its own, so both the empty array and the object with an
  // unknown member count as one record each.
  EXPECT_EQ(read.document.errors->size(), 2u);
  const JaegerSpan& span = read.items.at(0).spans.at(0);
  EXPECT_EQ(span.spanID, "s");
  EXPECT_FALSE(span.flags.has_value());
  EXPECT_EQ(span.references.at(0).spanID, "p");
  EXPECT_EQ(span.startTime, 5);
  EXPECT_EQ(span.duration, 6);
  EXPECT_EQ(span.tags.at(0).value.as_string(), "v");
  EXPECT_EQ(span.logs.at(0).timestamp, 7);
  EXPECT_EQ(span.logs.at(0).fields.at(0).key, "e");
  EXPECT_EQ(span.processID, "p1");
  EXPECT_FALSE(span.warnings.has_value());
}

TEST_F(JaegerDocumentReaderTest, GenericValuesKeepTheirKind) {
  // The kind depends on sign and range. A non-negative integer is unsigned up to
  // 18446744073709551615, a negative one is signed down to -9223372036854775808, and an integer
  // one step beyond either end becomes a double.
  EXPECT_EQ(std::get<uint64_t>(tag_value("18446744073709551615").value), UINT64_MAX);
  EXPECT_EQ(std::get<int64_t>(tag_value("-9223372036854775808").value), INT64_MIN);
  // The integer -9223372036854775809 has no exact double. The nearest one is -2^63, so the
  // expected literal ends in 808.
  EXPECT_EQ(std::get<double>(tag_value("-9223372036854775809").value), -9223372036854775808.0);
  EXPECT_EQ(std::get<double>(tag_value("18446744073709551616").value), 18446744073709551616.0);
  EXPECT_EQ(std::get<double>(tag_value("2.5e-3").value), 0.0025);
  EXPECT_EQ(std::get<double>(tag_value("1E2").value), 100.0);
  // A number too small for a double becomes zero without an error, unlike 1e400, which is refused
  // as out of range.
  EXPECT_EQ(std::get<double>(tag_value("1e-400").value), 0.0);
  // An integer cannot hold a negative zero, so `-0` is kept as a double. Because -0.0 compares
  // equal to 0.0, the sign bit has to be checked separately.
  const double negative_zero = std::get<double>(tag_value("-0").value);
  EXPECT_EQ(negative_zero, 0.0);
  EXPECT_TRUE(std::signbit(negative_zero));
  EXPECT_EQ(std::get<bool>(tag_value("false").value), false);
  EXPECT_TRUE(tag_value("null").is_null());

  const JsonValue list = tag_value(R"([1, "x", [], {}])");
  ASSERT_EQ(list.as_array().size(), 4u);
  EXPECT_EQ(list.as_array()[1].as_string(), "x");
  EXPECT_TRUE(list.as_array()[2].is_array());
  EXPECT_TRUE(list.as_array()[3].is_object());
}

TEST_F(JaegerDocumentReaderTest, ObjectsAreOrderedByKeyAndTheLaterOfRepeatedKeysWins) {
  // Six members with four distinct keys. `b` is 1 and then 3, `a` is 2 and then 5, and the later
  // value stays. The order goes by bytes, so `B` (0x42) comes before `a` (0x61), and the two-byte
  // é comes last.
  const JsonValue object = tag_value(R"({"b":1,"a":2,"\u00e9":0,"b":3,"B":4,"a":5})");
  const auto& members = object.as_object();
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].first, "B");
  EXPECT_EQ(members[1].first, "a");
  EXPECT_EQ(std::get<uint64_t>(members[1].second.value), 5u);
  EXPECT_EQ(members[2].first, "b");
  EXPECT_EQ(std::get<uint64_t>(members[2].second.value), 3u);
  EXPECT_EQ(members[3].first, "\u00e9");  // byte-wise: after ASCII

  // The map of processes follows the same rule: p2 is 1 and then 3, and it sorts behind p1. Bare
  // numbers pass here, because a process value may be any JSON value.
  const ReadDocument read =
      parse_ok(R"({"data":[{"traceID":"t","spans":[],"processes":{"p2":1,"p1":2,"p2":3}}],)"
               R"("total":0,"limit":0,"offset":0})");
  const auto& processes = read.items.at(0).processes;
  ASSERT_EQ(processes.size(), 2u);
  EXPECT_EQ(processes[0].first, "p1");
  EXPECT_EQ(processes[1].first, "p2");
  EXPECT_EQ(std::get<uint64_t>(processes[1].second->value), 3u);
}

TEST_F(JaegerDocumentReaderTest, StringEscapesAreResolved) {
  EXPECT_EQ(tag_value(R"("a\"b\\c\/d\b\f\n\r\t\u00e9\u20AC\ud83d\ude00\u0000z")").as_string(),
            std::string("a\"b\\c/d\b\f\n\r\t\u00e9\u20AC\U0001F600") + '\0' + "z");
  // Escaped keys name fields too.
  EXPECT_EQ(outcome(R"({"d\u0061ta":[],"total":0,"limit":0,"offset":0})"), "OK");
}

TEST_F(JaegerDocumentReaderTest, UnknownMembersAreSkippedAndMayRepeat) {
  EXPECT_EQ(outcome(envelope(R"("x":{"a":[1,2.5e3,true,null,"s"]},"x":-1)")), "OK");
  // Keys are compared whole and case-sensitively: near misses are unknown members.
  EXPECT_EQ(
      outcome(span_document(
          R"("startTime":1,"tags":[{"key":"k","Type":"t","typ":"t","types":"t","value":1}])")),
      "missing field `type` at line 2 column 76");
}

// Equal process texts are read once and share one value, also across items and documents,
// until the reader holds its cap of values; then it starts afresh.
TEST_F(JaegerDocumentReaderTest, EqualProcessTextsShareOneValueUpToTheCap) {
  const auto item = [](std::string_view id, std::string_view processes) {
    return R"({"traceID":")" + std::string(id) + R"(","spans":[],"processes":{)" +
           std::string(processes) + "}}";
  };
  const auto document = [](std::string_view items) {
    return R"({"data":[)" + std::string(items) + R"(],"total":0,"limit":0,"offset":0})";
  };
  const std::string a = R"("p1":{"serviceName":"a","tags":[]})";
  const std::string b = R"("p2":{"serviceName":"b"})";
  // Text `a` occurs in both items of this document, and `b` occurs once here and once in the next
  // document. The checks below thus cover sharing between items and between readings.
  const ReadDocument first = parse_ok(document(item("1", a + "," + b) + "," + item("2", a)));
  const ReadDocument second = parse_ok(document(item("3", b)));
  // Returns the address, since the point is whether two processes are the same object and not
  // whether they are equal. `first`, `second` and `full` live to the end of the test, so a value
  // made later cannot reuse the address of one it is compared with.
  const auto value = [](const ReadDocument& read, size_t i, size_t p) {
    return read.items.at(i).processes.at(p).second.get();
  };
  EXPECT_EQ(value(first, 0, 0), value(first, 1, 0));
  EXPECT_EQ(value(first, 0, 1), value(second, 0, 0));
  EXPECT_NE(value(first, 0, 0), value(first, 0, 1));

  std::string many;
  // Each round adds a different text, so none of them is shared. Together with the two values
  // already held, they go past the cap while item 4 is still being read.
  for (size_t i = 0; i < ProcessValueCache::kMaxValues; ++i) {
    many += R"(,"q)" + std::to_string(i) + R"(":{"serviceName":"s)" + std::to_string(i) + R"("})";
  }
  const ReadDocument full = parse_ok(document(item("4", b + many) + "," + item("5", b)));
  EXPECT_NE(value(full, 1, 0), value(second, 0, 0));  // the cap was passed inside item 4
  // The value is a new object, but its content must be unchanged.
  EXPECT_EQ(std::get<std::string>(value(full, 1, 0)->find("serviceName")->value), "b");
}

TEST_F(JaegerDocumentReaderTest, IntegerFieldsCheckKindAndRange) {
  // The text before the value of `total` takes 19 characters. A scalar is reported at its last
  // character, so the ten digits of 2147483648 end at column 29, while a list or map is refused
  // before it is entered, at column 19. An integer that is too large for the field but fits 64
  // bits is an invalid value. One beyond 64 bits has already become a double, so it is an invalid
  // type and is shown rounded, as are `1e2` and `-0`.
  expect_errors({
      {R"({"data":[],"total":2147483648,"limit":0,"offset":0})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 29"},
      {R"({"data":[],"total":-2147483649,"limit":0,"offset":0})",
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 30"},
      {R"({"data":[],"total":1.0,"limit":0,"offset":0})",
       "invalid type: floating point `1.0`, expected i32 at line 1 column 22"},
      {R"({"data":[],"total":"abc","limit":0,"offset":0})",
       "invalid type: string \"abc\", expected i32 at line 1 column 24"},
      {R"({"data":[],"total":null,"limit":0,"offset":0})",
       "invalid type: null, expected i32 at line 1 column 23"},
      {R"({"data":[],"total":true,"limit":0,"offset":0})",
       "invalid type: boolean `true`, expected i32 at line 1 column 23"},
      {R"({"data":[],"total":[1],"limit":0,"offset":0})",
       "invalid type: sequence, expected i32 at line 1 column 19"},
      {R"({"data":[],"total":{},"limit":0,"offset":0})",
       "invalid type: map, expected i32 at line 1 column 19"},
      {span_document(R"("startTime":1.5,"tags":[])"),
       "invalid type: floating point `1.5`, expected i64 at line 2 column 15"},
      {span_document(R"("startTime":1e2,"tags":[])"),
       "invalid type: floating point `100.0`, expected i64 at line 2 column 15"},
      {span_document(R"("startTime":-0,"tags":[])"),
       "invalid type: floating point `-0.0`, expected i64 at line 2 column 14"},
      {span_document(R"("startTime":9223372036854775808,"tags":[])"),
       "invalid value: integer `9223372036854775808`, expected i64 at line 2 column 31"},
      {span_document(R"("startTime":18446744073709551616,"tags":[])"),
       "invalid type: floating point `18446744073709552000.0`, expected i64 at line 2 column 32"},
      {span_document(R"("startTime":0.00000015,"tags":[])"),
       "invalid type: floating point `0.00000015`, expected i64 at line 2 column 22"},
      {span_document(R"("startTime":1,"tags":[],"flags":4294967296)"),
       "invalid value: integer `4294967296`, expected i32 at line 2 column 42"},
  });
}

TEST_F(JaegerDocumentReaderTest, RecordRulesAreChecked) {
  // A duplicate is reported at the end of the repeated key, before its value is read. A missing
  // field is reported at the closing brace, so another fault in the record comes first: the item
  // with `"processes":[]` also lacks its trace ID, yet the wrong kind is what gets reported. In
  // array form too few elements are an invalid length at the closing bracket, while a surplus
  // element is trailing text, as in `["k","t",1,2]` at the 2 in column 34.
  expect_errors({
      {span_document(R"("startTime":1,"tags":[{"key":"k","value":1}])"),
       "missing field `type` at line 2 column 43"},
      {span_document(R"("spanID":"x","startTime":1,"tags":[])"),
       "duplicate field `spanID` at line 2 column 8"},
      {span_document(R"("startTime":1)"), "missing field `tags` at line 2 column 14"},
      {span_document(R"("startTime":1,"tags":[{"key":null,"type":"t","value":1}])"),
       "invalid type: null, expected a string at line 2 column 33"},
      {span_document(R"("startTime":1,"tags":{})"),
       "invalid type: map, expected a sequence at line 2 column 21"},
      {span_document(R"("startTime":1,"tags":[5])"),
       "invalid type: integer `5`, expected struct JaegerTag at line 2 column 23"},
      {span_document(R"("startTime":1,"tags":[["k","t"]])"),
       "invalid length 2, expected struct JaegerTag with 3 elements at line 2 column 31"},
      {span_document(R"("startTime":1,"tags":[["k","t",1,2]])"),
       "trailing characters at line 2 column 34"},
      {span_document(R"("startTime":1,"tags":[["k","t",1,]])"),
       "trailing comma at line 2 column 34"},
      {span_document(R"("startTime":1,"tags":[],"references":[{"refType":"x"}])"),
       "duplicate field `references` at line 2 column 36"},
      {R"({"data":[{"spans":[],"processes":[]}],"total":0,"limit":0,"offset":0})",
       "invalid type: sequence, expected a map at line 1 column 33"},
      {R"({"data":[{"traceID":"t","spans":[]}],"total":0,"limit":0,"offset":0})",
       "missing field `processes` at line 1 column 35"},
      {R"({"data":[true],"total":0,"limit":0,"offset":0})",
       "invalid type: boolean `true`, expected struct JaegerItem at line 1 column 13"},
      {R"({"data":[],"total":0,"limit":0,"offset":0,"errors":["e"]})",
       "invalid type: string \"e\", expected struct JaegerError at line 1 column 55"},
      {R"({"data":[],"total":0,"limit":0,"offset":0,"errors":[[1]]})",
       "trailing characters at line 1 column 54"},
      {R"("data")",
       "invalid type: string \"data\", expected struct JaegerTrace at line 1 column 6"},
      {R"([[],1,2,3])",
       "invalid length 4, expected struct JaegerTrace with 5 elements at line 1 column 10"},
      {R"([])", "invalid length 0, expected struct JaegerTrace with 5 elements at line 1 column 2"},
      {R"({"data":[["t",[]]],"total":0,"limit":0,"offset":0})",
       "invalid length 2, expected struct JaegerItem with 4 elements at line 1 column 17"},
      {R"({"data":[],"total":0,"limit":0})", "missing field `offset` at line 1 column 31"},
      {"{\n}", "missing field `data` at line 2 column 1"},
  });
}

TEST_F(JaegerDocumentReaderTest, SyntaxErrorsAndTrailingText) {
  // At the end of the text the column is the number of characters read on that line, so an empty
  // text gives column 0. Some cases lean on the brace that `envelope` appends: in `"x":tru` that
  // brace, at column 8, is what breaks the word. In `"x":1} x` the object is already closed at
  // column 6, so the `x` at column 8 is text after the document.
  expect_errors({
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"data":[)", "EOF while parsing a list at line 1 column 9"},
      {R"({"data":[],"total":1)", "EOF while parsing an object at line 1 column 20"},
      {R"({"data")", "EOF while parsing an object at line 1 column 7"},
      {R"({"data":)", "EOF while parsing a value at line 1 column 8"},
      {R"({"data" [])", "expected `:` at line 1 column 9"},
      {R"({"data":[] "total":1})", "expected `,` or `}` at line 1 column 12"},
      {R"({"data":[],})", "trailing comma at line 1 column 12"},
      {R"({data:[]})", "key must be a string at line 1 column 2"},
      {R"({"data":[],"total":1x})", "expected `,` or `}` at line 1 column 21"},
      {envelope(R"("x":[1 2])"), "expected `,` or `]` at line 2 column 8"},
      {R"({"data":[{} {}]})", "missing field `traceID` at line 1 column 11"},
      {R"({"data":[,]})", "expected value at line 1 column 10"},
      {envelope(R"("x":[1,])"), "trailing comma at line 2 column 8"},
      {envelope(R"("x":tru)"), "expected ident at line 2 column 8"},
      {envelope(R"("x":nul })"), "expected ident at line 2 column 8"},
      {envelope(R"("x":truex)"), "expected `,` or `}` at line 2 column 9"},
      {envelope(R"("x":NaN)"), "expected value at line 2 column 5"},
      {envelope(R"("x":-Infinity)"), "invalid number at line 2 column 6"},
      {envelope(R"("x":01)"), "invalid number at line 2 column 6"},
      {envelope(R"("x":1.)"), "invalid number at line 2 column 7"},
      {envelope(R"("x":1e400)"), "number out of range at line 2 column 9"},
      {envelope(R"("x":-1e400)"), "number out of range at line 2 column 10"},
      {envelope(R"("x":'a')"), "expected value at line 2 column 5"},
      {envelope(R"("x":1} x)"), "trailing characters at line 2 column 8"},
      {envelope(R"("x":1} {})"), "trailing characters at line 2 column 8"},
  });
  // Blanks, tabs and line breaks after the document are allowed; only other text counts as
  // trailing.
  EXPECT_EQ(outcome(envelope(R"("x":1)") + "  \n\t\r "), "OK");
}

TEST_F(JaegerDocumentReaderTest, StringsMustBeValidEverywhere) {
  expect_errors({
      {envelope(R"("x":"\ud800")"), "unexpected end of hex escape at line 2 column 12"},
      {envelope(R"("x":"\ud800\u0041")"),
       "lone leading surrogate in hex escape at line 2 column 17"},
      {envelope(R"("x":"\udc00")"), "lone leading surrogate in hex escape at line 2 column 11"},
      {envelope(R"("x":"\q")"), "invalid escape at line 2 column 7"},
      {envelope(R"("x":"\u12G4")"), "invalid escape at line 2 column 10"},
      {envelope(R"("x\ud800":1)"), "unexpected end of hex escape at line 2 column 9"},
      {envelope("\"x\":\"a\xFF\""), "invalid unicode code point at line 2 column 7"},
      {envelope("\"x\xC3\":1"), "invalid unicode code point at line 2 column 3"},
      {envelope("\"x\":\"a\tb\""),
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 7"},
      {R"({"x":"ab)", "EOF while parsing a string at line 1 column 8"},
      {R"({"x":"ab\)", "EOF while parsing a string at line 1 column 9"},
      {envelope(R"("x":"ab\)"), "invalid escape at line 2 column 9"},
      {envelope("\"x\":1,\xFF"), "key must be a string at line 2 column 7"},
      {envelope("\"x\":1}\xE2\x82"), "trailing characters at line 2 column 7"},
      // The first fault on the way through the document is the one reported.
      {"{\"data\":[],\"total\":\"a\",\"x\":\"\xFF\"}",
       "invalid type: string \"a\", expected i32 at line 1 column 22"},
      {"{\"data\":[],\"total\":\"\\q\xFF\"}", "invalid escape at line 1 column 22"},
  });
  // Valid multi-byte text passes.
  EXPECT_EQ(tag_value("\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"").as_string(),
            "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

std::string nested(int levels, std::string_view inner = "") {
  // Gives `levels` opening brackets, the inner text and as many closing ones: two levels around
  // `x` make `[[x]]`. `levels` must not be negative, since the cast would turn it into a huge
  // size.
  return std::string(static_cast<size_t>(levels), '[') + std::string(inner) +
         std::string(static_cast<size_t>(levels), ']');
}

TEST_F(JaegerDocumentReaderTest, NestingStopsAtLevel128) {
  // The envelope object is level 1.
  EXPECT_EQ(outcome(envelope(R"("x":)" + nested(127))), "OK");
  // With the envelope, 127 arrays make 128 levels and still pass. The 128th array opens level 129;
  // after the four characters of `"x":` its bracket is at column 132, where reading stops.
  EXPECT_EQ(outcome(envelope(R"("x":)" + nested(128))),
            "recursion limit exceeded at line 2 column 132");
  // A far deeper text fails at the same column, so the depth of the input does not decide how far
  // the reader descends.
  EXPECT_EQ(outcome(envelope(R"("x":)" + nested(100000))),
            "recursion limit exceeded at line 2 column 132");
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
  // Objects count like arrays. Each `{"a":` takes five characters, so the brace of the 128th is at
  // column 4 + 127 * 5 + 1 = 640. The objects are never closed, which does not matter because the
  // limit is met first.
  EXPECT_EQ(outcome(envelope(R"("x":)" + objects)),
            "recursion limit exceeded at line 2 column 640");
  // Here the brackets stand for records: document, list of items, item. The fourth would be the
  // trace ID, which must be a string, so the wrong kind is reported long before the depth limit.
  EXPECT_EQ(outcome(std::string(100000, '[')),
            "invalid type: sequence, expected a string at line 1 column 3");
  // A tag's value sits 7 levels deep.
  const std::string prefix = R"("startTime":1,"tags":[{"key":"k","type":"t","value":)";
  // Document, `data`, item, `spans`, span, `tags` and tag are the seven levels around the value,
  // so 121 arrays reach 128. One more fails at its own bracket, 122 characters after the 52 of the
  // prefix, at column 174.
  EXPECT_EQ(outcome(span_document(prefix + nested(121) + "}]")), "OK");
  EXPECT_EQ(outcome(span_document(prefix + nested(122) + "}]")),
            "recursion limit exceeded at line 2 column 174");
}

TEST_F(JaegerDocumentReaderTest, FailedReadingLeavesNoStateBehind) {
  // The first tag is complete when the 5 fails, so the reader stops with a half-filled list of
  // tags.
  EXPECT_NE(outcome(span_document(R"("startTime":1,"tags":[{"key":"k","type":"t","value":1},5])")),
            "OK");
  // A span whose tags were read when a later member failed.
  EXPECT_NE(outcome(span_document(
                R"("startTime":1,"tags":[{"key":"k","type":"t","value":1}],"flags":"x")")),
            "OK");
  // Exactly one tag must come out. A tag left from either failed document would make the list
  // longer or put `k` in front.
  const ReadDocument read =
      parse_ok(span_document(R"("startTime":1,"tags":[{"key":"only","type":"t","value":1}])"));
  const auto& tags = read.items.at(0).spans.at(0).tags;
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].key, "only");
}

// Everything the reader keeps of an item, as text.
std::string describe(const JaegerItem& item) {
  std::string out = item.traceID + "\n";
  // Appends to `out` through the captured reference; used for span tags and log fields.
  const auto tags = [&](const std::vector<JaegerTag>& list) {
    for (const JaegerTag& t : list)
      out += " " + t.key + ":" + t.type + "=" + to_compact_json(t.value);
  };
  // An absent list prints ` none` and an empty one prints nothing, so the two stay
  // distinguishable. Both returns have to yield the same type, here a copy of the text that the
  // callers ignore.
  const auto texts = [&](const std::optional<std::vector<std::string>>& list) {
    if (!list) return out += " none";
    for (const std::string& w : *list) out += " " + w;
    return out;
  };
  for (const JaegerSpan& s : item.spans) {
    // An unset flag prints as `-`, which keeps it apart from a flag of 0.
    out += s.traceID + "/" + s.spanID + " " + (s.flags ? std::to_string(*s.flags) : "-") + " " +
           s.operationName + " " + std::to_string(s.startTime) + "+" + std::to_string(s.duration) +
           " " + s.processID + "\n refs";
    for (const JaegerReference& r : s.references) out += " " + r.refType + r.traceID + r.spanID;
    out += "\n tags";
    tags(s.tags);
    for (const JaegerLog& l : s.logs) {
      out += "\n log " + std::to_string(l.timestamp);
      tags(l.fields);
    }
    out += "\n warnings";
    texts(s.warnings);
    out += "\n";
  }
  for (const auto& [key, value] : item.processes) out += key + "=" + to_compact_json(*value) + "\n";
  out += "warnings";
  texts(item.warnings);
  return out;
}

// Items handed over one at a time are filled again in the same records: nothing of an
// earlier item may stay behind (optional fields, longer lists, texts, processes). Each item
// must read as it does alone in a document, by a reader that has read nothing before.
TEST_F(JaegerDocumentReaderTest, ItemsReadOneAfterAnotherEqualTheSameItemsReadAlone) {
  // Two spans, the first with every optional field and the second with none of them, plus texts
  // and lists longer than those of the other items.
  const std::string rich =
      R"({"traceID":"t1","warnings":["w1"],"processes":{"p1":{"serviceName":"a"},)"
      R"("p2":{"serviceName":"b"}},"spans":[{"traceID":"t1","spanID":"s1","flags":1,)"
      R"("operationName":"op-with-a-long-name","references":[{"refType":"CHILD_OF",)"
      R"("traceID":"t1","spanID":"s0"}],"startTime":5,"duration":7,"tags":[{"key":"k1",)"
      R"("type":"string","value":"a text longer than sixteen bytes"},{"key":"k2",)"
      R"("type":"int64","value":3}],"logs":[{"timestamp":9,"fields":[{"key":"level",)"
      R"("type":"string","value":"ERROR"}]}],"processID":"p2","warnings":["x"]},)"
      R"({"traceID":"t1","spanID":"s2","operationName":"o","references":[],"startTime":1,)"
      R"("duration":2,"tags":[],"logs":[],"processID":"p1"}]})";
  // A single span without warnings and with a null flag, so everything optional that `rich` left
  // in the first record has to be cleared.
  const std::string plain =
      R"({"traceID":"t2","processes":{"p3":{"serviceName":"c"}},"spans":[{"traceID":"t2",)"
      R"("spanID":"s3","operationName":"p","references":[],"startTime":3,"duration":4,)"
      R"("tags":[{"key":"k","type":"bool","value":true}],"logs":[],"processID":"p3",)"
      R"("flags":null}]})";
  // An item in array form with no spans and no processes, which must empty both lists.
  const std::string as_array = R"(["t3",[],{},null])";
  // The spans of `rich` the other way round: a span with every optional field is left over
  // when a shorter item follows, and is taken again for a span without them.
  const std::string rich_reversed =
      R"({"traceID":"t1","processes":{"p1":{"serviceName":"a"},"p2":{"serviceName":"b"}},)"
      R"("spans":[{"traceID":"t1","spanID":"s2","operationName":"o","references":[],)"
      R"("startTime":1,"duration":2,"tags":[],"logs":[],"processID":"p1"},{"traceID":"t1",)"
      R"("spanID":"s1","flags":1,"operationName":"op-with-a-long-name","references":[{)"
      R"("refType":"CHILD_OF","traceID":"t1","spanID":"s0"}],"startTime":5,"duration":7,)"
      R"("tags":[{"key":"k1","type":"string","value":"a text longer than sixteen bytes"}],)"
      R"("logs":[{"timestamp":9,"fields":[]}],"processID":"p2","warnings":["x"]}]})";
  const auto document_of = [](const std::vector<std::string>& items) {
    std::string doc = R"({"data":[)";
    for (size_t i = 0; i < items.size(); ++i) doc += (i > 0 ? "," : "") + items[i];
    return doc + R"(],"total":0,"limit":0,"offset":0})";
  };
  // The order makes the records shrink and grow again: two spans, one, none, two, one and so on.
  // Both a shorter item after a longer one and the return to a longer one are covered.
  const std::vector<std::string> items = {rich,  plain,         as_array, rich,
                                          plain, rich_reversed, plain,    rich};

  // (Each item is copied as it is handed over, before the next one is read into it.)
  const ReadDocument streamed = parse_ok(document_of(items));
  // The loop indexes both lists together, so a different count has to end the test here.
  ASSERT_EQ(streamed.items.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // A new reader for each item gives a result that no earlier item can have touched.
    JaegerDocumentReader fresh;
    const ReadDocument alone = read_document(fresh, document_of({items[i]}));
    ASSERT_TRUE(alone.ok) << alone.error;
    EXPECT_EQ(describe(streamed.items[i]), describe(alone.items.at(0))) << "item " << i;
  }
}

// A reader that keeps only a few span tags drops the others, whatever the order of a tag's
// members or its form, keeps every log field, and fails on any fault inside a dropped tag as
// when it is kept.
TEST_F(JaegerDocumentReaderTest, SpanTagsOutsideTheKeptKeysAreCheckedAndDropped) {
  JaegerDocumentReader keeping;
  keeping.keep_span_tags(SpanTagKeys({"span.kind", "http.status_code"}));
  const auto span_tags = [](std::string_view tags) {
    return span_document(std::string(R"("startTime":1,"tags":)") + std::string(tags));
  };
  // Five tags, of which the second and the fourth are to be kept. The third names its key last, so
  // its value has already gone by when the reader learns that the tag is unwanted. The last two
  // are arrays, one kept and one dropped.
  const std::string many =
      span_tags(R"([{"key":"a","type":"string","value":"a text longer than sixteen bytes"},)"
                R"({"key":"span.kind","type":"string","value":"server"},)"
                R"({"value":{"n":[1,{"m":null}]},"type":"t","key":"b"},)"
                R"(["http.status_code","int64",200],["c","bool",true]])");
  const ReadDocument read = read_document(keeping, many);
  ASSERT_TRUE(read.ok) << read.error;
  const std::vector<JaegerTag>& tags = read.items.at(0).spans.at(0).tags;
  // The kept tags stay in document order with nothing left between them for the dropped ones.
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].key, "span.kind");
  EXPECT_EQ(tags[0].value.as_string(), "server");
  EXPECT_EQ(tags[1].key, "http.status_code");

  // Read again into the same records, with fewer and then more tags kept.
  const std::string few = span_tags(R"([{"key":"http.status_code","type":"int64","value":500}])");
  // The only tags are log fields, and neither `a` nor `level` is among the kept keys. Both must
  // survive, because the filter applies to span tags alone.
  const std::string log_fields =
      R"({"data":[{"traceID":"t","processes":{},"spans":[{"traceID":"t","spanID":"s",)"
      R"("operationName":"op","references":[],"processID":"p1","duration":2,"startTime":1,)"
      R"("tags":[],"logs":[{"timestamp":2,"fields":[{"key":"a","type":"t","value":1},)"
      R"({"key":"level","type":"string","value":"ERROR"}]}]}]}],"total":1,"limit":0,"offset":0})";
  // The spans keep one, two, no and again two tags, so the reused list both shrinks and grows. The
  // comparison reader gets the same keys, as otherwise the two would differ by the dropped tags.
  for (const std::string& document : {few, many, log_fields, many}) {
    const ReadDocument again = read_document(keeping, document);
    JaegerDocumentReader fresh;
    fresh.keep_span_tags(SpanTagKeys({"span.kind", "http.status_code"}));
    const ReadDocument alone = read_document(fresh, document);
    ASSERT_TRUE(again.ok && alone.ok) << again.error << alone.error;
    EXPECT_EQ(describe(again.items.at(0)), describe(alone.items.at(0))) << document;
  }
  const ReadDocument logs = read_document(keeping, log_fields);
  EXPECT_EQ(logs.items.at(0).spans.at(0).logs.at(0).fields.size(), 2u);

  // The key `a` is not kept in any of these, and the faults cover a value's syntax, a repeated or
  // missing member, a wrong kind and a short array.
  for (const std::string& faulty : {
           span_tags(R"([{"key":"a","type":"t","value":[1,]}])"),
           span_tags(R"([{"key":"a","type":"t","value":"\q"}])"),
           span_tags(R"([{"key":"a","type":"t","value":{"x":tru}}])"),
           span_tags(R"([{"key":"a","type":"t","value":1,"value":2}])"),
           span_tags(R"([{"key":"a","value":1}])"),
           span_tags(R"([{"key":"a","type":5,"value":1}])"),
           span_tags(R"([["a","t"]])"),
       }) {
    // The fixture's reader has no keys set and keeps all tags, so its error is the measure:
    // dropping a tag must change neither the message nor its position.
    const std::string expected = outcome(faulty);
    // Makes sure the case is faulty to begin with, so that the comparison is between two real
    // errors.
    ASSERT_NE(expected, "OK") << faulty;
    const ReadDocument failed = read_document(keeping, faulty);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, expected) << faulty;
  }
}

}  // namespace
}  // namespace vandrel

namespace vandrel {
namespace {

// Large documents are indexed a window at a time; with windows of a few hundred bytes, every
// document below reads as when indexed at once: the same items and the same error, also when
// a window would end inside a text that holds "},{" or when the fault lies in a later window.
// (Before a fault that the first stage finds, windows hand over the items of the windows
// before it, which a text indexed at once does not; the document's fault ends the run either
// way.)
TEST(JaegerDocumentWindows, ReadAsWhenIndexedAtOnce) {
  std::string items;
  // An item is about 300 characters long, so a window of 400 holds little more than one and the 40
  // items spread over many windows. The number in the last tag differs from item to item, so a
  // lost, repeated or swapped item would show.
  for (int i = 0; i < 40; ++i) {
    if (i > 0) items += ',';
    items += R"({"traceID":"t)" + std::to_string(i) +
             R"(","processes":{"p1":{"serviceName":"s","tags":[]}},"spans":[{"traceID":"t",)"
             R"("spanID":"s","operationName":"op },{ \"x\" },{","references":[],"logs":[],)"
             R"("processID":"p1","duration":2,"startTime":1,"tags":[{"key":"k","type":"string",)"
             R"("value":"a},{b"},{"key":"n","type":"int64","value":)" +
             std::to_string(i) + "}]}]}";
  }
  const std::string good = R"({"data":[)" + items + R"(],"total":1,"limit":0,"offset":0})";
  // Cutting off the last character removes the envelope's closing brace, which makes room for one
  // more member at the very end. Position 3000 lies about a quarter of the way into some 12,000
  // characters, with windows before and after it. The last case has 80 items and is sound up to
  // the text behind it.
  const std::string cases[] = {
      good,
      good.substr(0, good.size() - 1) + ",\"total\":2}",     // a fault in the last window
      good.substr(0, good.size() - 1) + ",\"x\":\"\xFF\"}",  // a text the first stage refuses
      good.substr(0, good.size() - 1) + ",\"x\":\"a\tb\"}",  // a control character
      good.substr(0, good.size() - 1) + ",\"x\":\"open}",    // a text left open
      good.substr(0, 3000) + "\xFF" + good.substr(3001),     // refused in a middle window
      good.substr(0, 3000) + "!" + good.substr(3001),        // a syntax error in one
      R"({"data":[)" + items + "," + items + R"(],"total":1,"limit":0,"offset":0} x)",
  };
  for (const std::string& document : cases) {
    // A size of 0 indexes the whole text at once. Both readers are made anew for each document, so
    // a difference can come only from the windows.
    JaegerDocumentReader whole(nullptr, 0);
    JaegerDocumentReader windows(nullptr, 400);
    const ReadDocument expected = read_document(whole, document);
    const ReadDocument read = read_document(windows, document);
    // Prints just the last 40 characters, since a whole document would swamp the output; most
    // cases differ at their end.
    EXPECT_EQ(read.ok, expected.ok) << document.substr(document.size() - 40);
    EXPECT_EQ(read.error, expected.error);
    // Only `good` gets this far, as the other cases all hold a fault. Writing both lists back as
    // JSON compares the nested records in a single step.
    if (expected.ok) {
      EXPECT_EQ(testing_raw::jaeger_document(read.items),
                testing_raw::jaeger_document(expected.items));
    }
  }
}

}  // namespace
}  // namespace vandrel
