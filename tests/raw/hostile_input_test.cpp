// Hostile trace files: every way a document can break the reading rules, at the top level
// and deep inside, read from memory and from files with and without byte-order marks;
// invalid UTF-8, unpaired UTF-16 surrogates, nesting far beyond the limit, huge strings and
// tag lists. Each must end in a document or a clear error, never a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raw/jaeger_document_reader.h"
#include "raw/raw_test_files.h"
#include "raw/trace_file_reader.h"
#include "support/read_document.h"
#include "support/temp_folder.h"
#include "utils/quote.h"
#include "utils/utf8.h"

namespace vandrel {
namespace {

using testing_raw::contains;
using testing_raw::FileOutcome;
using testing_raw::utf16_bytes;
using testing_raw::write_bytes;
using testing_support::TempFolder;

// One reader of files and one of texts in memory for all cases of a test, as for all files of
// a run.
class HostileInput : public ::testing::Test {
 protected:
  FileOutcome read_file(const std::string& path) {
    return testing_raw::read_trace_file(files_, path);
  }
  FileOutcome read_memory(std::string_view json) {
    testing_support::ReadDocument read = testing_support::read_document(memory_, json);
    FileOutcome o;
    o.ok = read.ok;
    o.items = std::move(read.items);
    o.error = std::move(read.error);
    return o;
  }

  TraceFileReader files_;
  JaegerDocumentReader memory_;
};

// ---- Documents with a fault at the top level or deep inside.

// The document record with further members.
std::string top(std::string_view members) {
  return std::string(R"({"data":[],"total":0,"limit":0,"offset":0)") +
         (members.empty() ? "" : ",") + std::string(members) + "}";
}

// A document whose one span has one log whose fields are `fields` (a JSON list's content):
// the innermost record, six levels down.
constexpr const char* kDeepFieldsStart =
    R"({"data":[{"traceID":"t","processes":{"p":{"serviceName":"s"}},"spans":[)"
    R"({"traceID":"t","spanID":"a","operationName":"op","references":[],"startTime":1,)"
    R"("duration":2,"tags":[],"processID":"p","logs":[{"timestamp":3,"fields":[)";
std::string deep_fields(std::string_view fields) {
  return kDeepFieldsStart + std::string(fields) + R"(]}]}]}],"total":1,"limit":0,"offset":0})";
}
// As above with one log given as `log` (an object or array text).
std::string deep_log(std::string_view log) {
  return std::string(
             R"({"data":[{"traceID":"t","processes":{},"spans":[)"
             R"({"traceID":"t","spanID":"a","operationName":"op","references":[],"startTime":1,)"
             R"("duration":2,"tags":[],"processID":"p","logs":[)") +
         std::string(log) + R"(]}]}],"total":1,"limit":0,"offset":0})";
}
// A log field whose value is `value`.
std::string deep_value(std::string_view value) {
  return deep_fields(R"({"key":"k","type":"t","value":)" + std::string(value) + "}");
}

std::string brackets(int levels) {
  return std::string(static_cast<size_t>(levels), '[') +
         std::string(static_cast<size_t>(levels), ']');
}

struct Case {
  std::string rule;
  std::string json;
  std::string message;  // "" when the document reads
};

std::vector<Case> malformed_cases() {
  return {
      // Members come in any order; unknown members are skipped whatever their value.
      {"order", R"({"offset":0,"limit":0,"data":[],"total":0})", ""},
      {"order", deep_fields(R"({"value":null,"type":"t","key":"k"})"), ""},
      {"unknown", top(R"("x":{"a":[1,{"b":null}],"c":"\u00e9"})"), ""},
      {"unknown", deep_fields(R"({"key":"k","type":"t","value":1,"extra":[true,{"y":-1e5}]})"), ""},
      // Repeated keys.
      {"duplicate", R"({"data":[],"total":0,"data":[],"limit":0,"offset":0})",
       "duplicate field `data`"},
      {"duplicate", deep_fields(R"({"key":"k","type":"t","key":"k","value":1})"),
       "duplicate field `key`"},
      // Missing required keys, null in required and optional fields.
      {"missing", R"({"data":[],"limit":0,"offset":0})", "missing field `total`"},
      {"missing", deep_log(R"({"timestamp":1})"), "missing field `fields`"},
      {"missing", deep_fields(R"({"key":"k","type":"t"})"), "missing field `value`"},
      {"null", R"({"data":null,"total":0,"limit":0,"offset":0})",
       "invalid type: null, expected a sequence"},
      {"null", deep_log(R"({"timestamp":null,"fields":[]})"), "invalid type: null, expected i64"},
      {"null", top(R"("errors":null)"), ""},
      {"null", deep_value("null"), ""},
      // Integer kinds and ranges.
      {"range", R"({"data":[],"total":2147483648,"limit":0,"offset":0})",
       "invalid value: integer `2147483648`, expected i32"},
      {"range", deep_log(R"({"timestamp":9223372036854775808,"fields":[]})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"range", deep_log(R"({"timestamp":-9223372036854775808,"fields":[]})"), ""},
      {"range", deep_log(R"({"timestamp":-9223372036854775809,"fields":[]})"),
       "invalid type: floating point `-9223372036854776000.0`, expected i64"},
      {"fraction", R"({"data":[],"total":0,"limit":0.5,"offset":0})",
       "invalid type: floating point `0.5`, expected i32"},
      {"fraction", deep_log(R"({"timestamp":1e3,"fields":[]})"),
       "invalid type: floating point `1000.0`, expected i64"},
      {"kind", R"({"data":[],"total":0,"limit":0,"offset":"0"})",
       "invalid type: string \"0\", expected i32"},
      {"kind", deep_log(R"({"timestamp":[],"fields":[]})"), "invalid type: sequence, expected i64"},
      // Lists, texts and records need their own kinds.
      {"list", R"({"data":{},"total":0,"limit":0,"offset":0})",
       "invalid type: map, expected a sequence"},
      {"list", deep_log(R"({"timestamp":1,"fields":"x"})"),
       "invalid type: string \"x\", expected a sequence"},
      {"text", deep_fields(R"({"key":5,"type":"t","value":1})"),
       "invalid type: integer `5`, expected a string"},
      {"record", "5", "invalid type: integer `5`, expected struct JaegerTrace"},
      {"record", deep_fields("true"), "invalid type: boolean `true`, expected struct JaegerTag"},
      {"record", top(R"("errors":[1])"), "invalid type: integer `1`, expected struct JaegerError"},
      // Nesting.
      {"nesting", top(R"("x":)" + brackets(127)), ""},
      {"nesting", top(R"("x":)" + brackets(128)), "recursion limit exceeded"},
      {"nesting", deep_value(brackets(200)), "recursion limit exceeded"},
      // Records given as arrays of their field values.
      {"array form", "[[],0,0,0,null]", ""},
      {"array form", "[[],0,0,0]", "invalid length 4, expected struct JaegerTrace with 5 elements"},
      {"array form", deep_fields(R"(["k","t",null])"), ""},
      {"array form", deep_log("[1]"),
       "invalid length 1, expected struct JaegerLog with 2 elements"},
      {"array form", deep_fields(R"(["k","t",1,2])"), "trailing characters"},
      {"array form", top(R"("errors":[[],[]])"), ""},
      {"array form", top(R"("errors":[[1]])"), "trailing characters"},
      // Syntax.
      {"syntax", R"({"data":[],"total":0,"limit":0,"offset":0,})", "trailing comma"},
      {"syntax", deep_fields(R"({"key":"k","type":"t","value":[1,]})"), "trailing comma"},
      {"syntax", R"({"data" [],"total":0,"limit":0,"offset":0})", "expected `:`"},
      {"syntax", deep_fields(R"({"key":"k" "type":"t","value":1})"), "expected `,` or `}`"},
      {"syntax", R"({"data":[],"total":0)", "EOF while parsing an object"},
      {"syntax", kDeepFieldsStart + std::string(R"({"key":"k","type":"t","value":[1,)"),
       "EOF while parsing a value"},
      {"syntax", top("") + " x", "trailing characters"},
      {"syntax", deep_value("tru"), "expected ident"},
      // Strings and numbers.
      {"escape", top(R"("x":"\q")"), "invalid escape"},
      {"escape", deep_value(R"("\u12G4")"), "invalid escape"},
      {"surrogate", top(R"("\ud800":1)"), "unexpected end of hex escape"},
      {"surrogate", deep_value(R"("a\udc00b")"), "lone leading surrogate in hex escape"},
      {"surrogate", deep_value(R"("\ud83d\ude00")"), ""},
      {"control", top("\"x\":\"a\tb\""),
       "control character (\\u0000-\\u001F) found while parsing a string"},
      {"control", deep_value("\"a\nb\""),
       "control character (\\u0000-\\u001F) found while parsing a string"},
      {"number", top(R"("x":NaN)"), "expected value"},
      {"number", deep_value("-Infinity"), "invalid number"},
      {"number", top(R"("x":1e400)"), "number out of range"},
      {"number", deep_value("01"), "invalid number"},
      {"number", deep_value("1e-400"), ""},
      {"number", deep_value("123456789012345678901234567890"), ""},
  };
}

TEST_F(HostileInput, MalformedKindsAtTheTopAndDeepInside) {
  for (const Case& c : malformed_cases()) {
    const FileOutcome o = read_memory(c.json);
    if (c.message.empty()) {
      EXPECT_TRUE(o.ok) << c.rule << ": " << o.error << "\n" << c.json;
    } else {
      EXPECT_FALSE(o.ok) << c.rule << "\n" << c.json;
      EXPECT_EQ(o.error.rfind(c.message, 0), 0u) << c.rule << ": " << o.error << "\n" << c.json;
      EXPECT_TRUE(contains(o.error, " at line ")) << o.error;
    }
  }
}

// A file gives the same outcome as the text in memory, with and without a mark, in UTF-8
// and UTF-16 (the cases are ASCII, so positions stay the same).
TEST_F(HostileInput, FilesReadLikeMemoryWithAndWithoutMarks) {
  TempFolder folder;
  const std::string path = folder.file("case.json");
  for (const Case& c : malformed_cases()) {
    const FileOutcome expected = read_memory(c.json);
    for (const std::string& bytes :
         {c.json, "\xEF\xBB\xBF" + c.json, "\xFF\xFE" + utf16_bytes(c.json, false),
          "\xFE\xFF" + utf16_bytes(c.json, true)}) {
      write_bytes(path, bytes);
      const FileOutcome o = read_file(path);
      EXPECT_EQ(o.ok, expected.ok) << c.rule << "\n" << c.json;
      EXPECT_EQ(o.error, expected.error) << c.rule << "\n" << c.json;
      EXPECT_FALSE(contains(o.report, "Malformed")) << c.json;
    }
  }
}

TEST_F(HostileInput, NestingFarBeyondTheLimitInEveryFileForm) {
  TempFolder folder;
  const std::string path = folder.file("deep.json");
  const std::string arrays = top(R"("x":)" + brackets(100000));
  std::string objects = top(R"("x":)");
  objects.pop_back();
  for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
  for (const std::string& json : {arrays, objects, deep_value(brackets(100000))}) {
    for (const std::string& bytes :
         {json, "\xEF\xBB\xBF" + json, "\xFF\xFE" + utf16_bytes(json, false)}) {
      write_bytes(path, bytes);
      const FileOutcome o = read_file(path);
      EXPECT_FALSE(o.ok);
      EXPECT_EQ(o.error.rfind("recursion limit exceeded at line 1 column ", 0), 0u) << o.error;
    }
  }
}

// Invalid UTF-8 inside a text: refused by the reader without a mark; replaced by U+FFFD and
// reported with a UTF-8 mark.
TEST_F(HostileInput, InvalidUtf8WithAndWithoutMark) {
  TempFolder folder;
  const std::string path = folder.file("bad.json");
  const std::string kFffd = "\xEF\xBF\xBD";
  for (const std::string& bad : {std::string("\xFF"), std::string("\x80"), std::string("\xC0\xAF"),
                                 std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80"),
                                 std::string("\xE2\x82"), std::string("\xF0\x9F\x98")}) {
    const std::string json = deep_value("\"a" + bad + "b\"");
    write_bytes(path, json);
    FileOutcome o = read_file(path);
    EXPECT_FALSE(o.ok) << quoted_path(bad);
    EXPECT_EQ(o.error.rfind("invalid unicode code point at line 1 column ", 0), 0u) << o.error;

    write_bytes(path, "\xEF\xBB\xBF" + json);
    o = read_file(path);
    ASSERT_TRUE(o.ok) << quoted_path(bad) << ": " << o.error;
    const std::string text = o.items.at(0).spans.at(0).logs.at(0).fields.at(0).value.as_string();
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_EQ(text.substr(0, 1), "a");
    EXPECT_EQ(text.substr(text.size() - 1), "b");
    EXPECT_TRUE(contains(text, kFffd)) << quoted_path(bad);
    EXPECT_TRUE(contains(o.report, "returned a signal Malformed"));
  }

  // A sequence cut off by the end of the file.
  write_bytes(path, top("") + "\xE2\x82");
  FileOutcome o = read_file(path);
  EXPECT_FALSE(o.ok);
  write_bytes(path, "\xEF\xBB\xBF" + top("") + "\xE2\x82");
  o = read_file(path);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error.rfind("trailing characters", 0), 0u) << o.error;
  EXPECT_TRUE(contains(o.report, "returned a signal Malformed"));
}

TEST_F(HostileInput, UnpairedUtf16Surrogates) {
  TempFolder folder;
  const std::string path = folder.file("surrogate.json");
  const std::string json = deep_value(R"("a#b")");
  struct Unit {
    const char* name;
    std::string le;  // the code unit(s) replacing '#', little-endian
    std::string expected;
  };
  const std::string kFffd = "\xEF\xBF\xBD";
  const std::vector<Unit> units = {
      {"lead alone", std::string("\x00\xD8", 2), kFffd},
      {"trail alone", std::string("\x00\xDC", 2), kFffd},
      {"two leads", std::string("\x00\xD8\x00\xD8", 4), kFffd + kFffd},
      {"trail then lead", std::string("\x00\xDC\x00\xD8", 4), kFffd + kFffd},
      {"pair", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
  };
  for (const Unit& u : units) {
    for (const bool big_endian : {false, true}) {
      std::string bytes = utf16_bytes(json, big_endian);
      const size_t at = bytes.find(big_endian ? std::string("\0#", 2) : std::string("#\0", 2));
      std::string unit = u.le;
      if (big_endian) {
        for (size_t i = 0; i < unit.size(); i += 2) std::swap(unit[i], unit[i + 1]);
      }
      bytes.replace(at, 2, unit);
      write_bytes(path, (big_endian ? "\xFE\xFF" : "\xFF\xFE") + bytes);
      const FileOutcome o = read_file(path);
      ASSERT_TRUE(o.ok) << u.name << ": " << o.error;
      EXPECT_EQ(o.items.at(0).spans.at(0).logs.at(0).fields.at(0).value.as_string(),
                "a" + u.expected + "b")
          << u.name;
      EXPECT_EQ(contains(o.report, "returned a signal Malformed"), u.expected != "\xF0\x9F\x98\x80")
          << u.name;
    }
  }

  // A lead surrogate as the very last unit of the file.
  write_bytes(path, "\xFF\xFE" + utf16_bytes(top(""), false) + std::string("\x00\xD8", 2));
  const FileOutcome o = read_file(path);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error.rfind("trailing characters", 0), 0u) << o.error;
  EXPECT_TRUE(contains(o.report, "returned a signal Malformed"));
}

// Strings of 10 MB wherever a text can stand: a value, a key of a skipped member, an escaped
// text, a span's own fields; and the same through a UTF-16 file.
TEST_F(HostileInput, TenMegabyteStrings) {
  const std::string big(10 << 20, 'x');
  std::string escaped;
  escaped.reserve(big.size() + big.size() / 8);
  for (size_t i = 0; i < big.size() / 8; ++i) escaped += "\\u00e9xyz";
  const std::string json =
      std::string(R"({"data":[{"traceID":")") + big +
      R"(","processes":{},"spans":[{"traceID":"t","spanID":"a","operationName":")" + big +
      R"(","references":[],"startTime":1,"duration":2,"processID":"p","logs":[],"tags":[)"
      R"({"key":"k","type":"t","value":")" +
      big + R"("},{"key":"e","type":"t","value":")" + escaped +
      R"("}]}]}],"total":1,"limit":0,)"
      R"("offset":0,")" +
      big + R"(":")" + big + "\"}";
  FileOutcome o = read_memory(json);
  ASSERT_TRUE(o.ok) << o.error;
  const JaegerItem& item = o.items.at(0);
  EXPECT_EQ(item.traceID, big);
  EXPECT_EQ(item.spans.at(0).operationName, big);
  EXPECT_EQ(item.spans[0].tags.at(0).value.as_string(), big);
  const std::string& e = item.spans[0].tags.at(1).value.as_string();
  EXPECT_EQ(e.size(), big.size() / 8 * 5);
  EXPECT_EQ(e.substr(0, 5), "\xC3\xA9xyz");

  TempFolder folder;
  const std::string path = folder.file("big.json");
  write_bytes(path, "\xFF\xFE" + utf16_bytes(json, false));
  o = read_file(path);
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_EQ(o.items.at(0).spans.at(0).tags.at(0).value.as_string(), big);

  // An unclosed 10 MB string.
  o = read_memory(R"({"data":[],"total":0,"limit":0,"offset":0,"x":")" + big);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error.rfind("EOF while parsing a string", 0), 0u) << o.error.substr(0, 100);
}

TEST_F(HostileInput, SpanWithTenThousandTags) {
  std::string tags;
  for (int i = 0; i < 10000; ++i) {
    if (i > 0) tags += ',';
    tags += R"({"key":"k)" + std::to_string(i % 5000) + R"(","type":"int64","value":)" +
            std::to_string(i) + "}";
  }
  const std::string json =
      R"({"data":[{"traceID":"t","processes":{},"spans":[{"traceID":"t","spanID":"a",)"
      R"("operationName":"op","references":[],"startTime":1,"duration":2,"processID":"p",)"
      R"("logs":[],"tags":[)" +
      tags + R"(]}]}],"total":1,"limit":0,"offset":0})";
  const FileOutcome o = read_memory(json);
  ASSERT_TRUE(o.ok) << o.error;
  const auto& read_tags = o.items.at(0).spans.at(0).tags;
  ASSERT_EQ(read_tags.size(), 10000u);
  EXPECT_EQ(read_tags[9999].key, "k4999");
  EXPECT_EQ(std::get<uint64_t>(read_tags[9999].value.value), 9999u);
}

}  // namespace
}  // namespace vandrel
