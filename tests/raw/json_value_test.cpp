/*
 * Pins down how JSON values are searched and printed, and how tags convert their values. Two text
 * forms are covered: compact JSON, and a diagnostic form that names the kind of each value. The
 * tag tests build on both, since the string reading gives compact JSON for values that are not
 * text, while the fatal messages of the typed readings quote the diagnostic form. A change to
 * either form therefore shows up in the tag tests too.
 */
#include "raw/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "processed/jaeger_builders.h"
#include "raw/jaeger.h"

namespace vandrel {
namespace {

using namespace vandrel::testing;

// A lookup needs the whole name, so "val" does not find "value", and a value that is not an object
// gives null instead of failing.
TEST(JsonValueFind, FindsMembersOfSmallAndLargeObjects) {
  const JsonValue small = jobject({{"key", jtext("k")}, {"value", juint(1)}});
  ASSERT_NE(small.find("value"), nullptr);
  EXPECT_EQ(std::get<uint64_t>(small.find("value")->value), 1u);
  EXPECT_EQ(small.find("val"), nullptr);
  EXPECT_EQ(jtext("x").find("key"), nullptr);

  std::vector<std::pair<std::string, JsonValue>> members;
  // Each member's value is its own character code, so a lookup that lands on a neighbour is
  // caught: "b" must give 98, not 97.
  for (char c = 'a'; c <= 'z'; ++c) members.emplace_back(std::string(1, c), jint(c));
  const JsonValue large = jobject(std::move(members));
  for (char c = 'a'; c <= 'z'; ++c) {
    const JsonValue* v = large.find(std::string(1, c));
    ASSERT_NE(v, nullptr) << c;
    EXPECT_EQ(std::get<int64_t>(v->value), c);
  }
  // Names that sort after and before all the members, so a search must also stop properly at both
  // ends.
  EXPECT_EQ(large.find("zz"), nullptr);
  EXPECT_EQ(large.find(""), nullptr);
}

TEST(JsonValueText, CompactJsonOfEveryKind) {
  const std::pair<JsonValue, const char*> cases[] = {
      {jnull(), "null"},
      {jbool(true), "true"},
      {jbool(false), "false"},
      {juint(18446744073709551615u), "18446744073709551615"},
      {jint(-42), "-42"},
      {jdouble(100.0), "100.0"},
      {jdouble(2.5), "2.5"},
      {jdouble(1e21), "1e21"},
      {jdouble(-0.0), "-0.0"},
      {jdouble(0.0001), "0.0001"},
      {jtext("abc"), "\"abc\""},
      {jtext("q\"b\\n\nt\tc\x01\x1f\x7f é"), "\"q\\\"b\\\\n\\nt\\tc\\u0001\\u001f\x7f é\""},
      {jtext("\b\f\r"), "\"\\b\\f\\r\""},
      {jarray({}), "[]"},
      {jobject({}), "{}"},
      {jarray({juint(1), jtext("a"), jnull()}), "[1,\"a\",null]"},
      {jobject({{"a", jarray({jbool(true)})}, {"b", jobject({{"c", jdouble(0.5)}})}}),
       "{\"a\":[true],\"b\":{\"c\":0.5}}"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(to_compact_json(value), text);

  // Starts from text already in the buffer to show that the value is added after it, not written
  // over it.
  std::string out = "x=";
  append_compact_json(out, jint(-1));
  EXPECT_EQ(out, "x=-1");
}

TEST(JsonValueText, DiagnosticForm) {
  const std::pair<JsonValue, const char*> cases[] = {
      {jnull(), "Null"},
      {jbool(true), "Bool(true)"},
      {jbool(false), "Bool(false)"},
      {juint(404), "Number(404)"},
      {jint(-3), "Number(-3)"},
      {jdouble(2.5), "Number(2.5)"},
      {jdouble(100.0), "Number(100.0)"},
      {jtext("abc"), "String(\"abc\")"},
      {jtext("a\"b\n\u00a0"), "String(\"a\\\"b\\n\\u{a0}\")"},
      {jarray({}), "Array []"},
      {jobject({}), "Object {}"},
      {jarray({juint(1), jtext("a")}), "Array [Number(1), String(\"a\")]"},
      {jobject({{"k", juint(1)}, {"l", jarray({jnull()})}}),
       "Object {\"k\": Number(1), \"l\": Array [Null]}"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(to_diagnostic(value), text);
}

// Text comes back raw, without quotes or escapes, but only at the top level: inside an array it is
// quoted as in JSON.
TEST(JaegerTagRead, GetAsString) {
  EXPECT_EQ(tag("k", juint(404)).get_as_string(), "404");
  EXPECT_EQ(tag("k", jtext("abc")).get_as_string(), "abc");
  EXPECT_EQ(tag("k", jtext("a\"b")).get_as_string(), "a\"b");
  EXPECT_EQ(tag("k", jbool(true)).get_as_string(), "true");
  EXPECT_EQ(tag("k", jnull()).get_as_string(), "null");
  EXPECT_EQ(tag("k", jdouble(3.0)).get_as_string(), "3.0");
  EXPECT_EQ(tag("k", jarray({jtext("x"), juint(2)})).get_as_string(), "[\"x\",2]");
}

// Nothing is converted here: a number or null is fatal, and the message names the key and the
// value.
TEST(JaegerTagRead, GetAsStr) {
  EXPECT_EQ(tag("span.kind", jtext("server")).get_as_str(), "server");
  EXPECT_EQ(fatal_message([] { tag("span.kind", juint(3)).get_as_str(); }),
            "The key 'span.kind' does not contain a string. Value = Number(3)");
  EXPECT_EQ(fatal_message([] { tag("span.kind", jnull()).get_as_str(); }),
            "The key 'span.kind' does not contain a string. Value = Null");
}

// Integers keep only their low 16 bits, read as signed: 65736 gives 200, 40000 gives -25536, and
// the largest int64_t, whose low bits are all ones, gives -1.
TEST(JaegerTagRead, GetAsI16) {
  EXPECT_EQ(tag("c", juint(200)).get_as_i16(), 200);
  EXPECT_EQ(tag("c", juint(200 + 65536)).get_as_i16(), 200);
  EXPECT_EQ(tag("c", juint(40000)).get_as_i16(), 40000 - 65536);
  EXPECT_EQ(tag("c", jint(-2)).get_as_i16(), -2);
  EXPECT_EQ(tag("c", jint(-65536 - 5)).get_as_i16(), -5);
  EXPECT_EQ(tag("c", juint(9223372036854775807u)).get_as_i16(), -1);
  EXPECT_EQ(tag("c", jint(std::numeric_limits<int64_t>::min())).get_as_i16(), 0);

  EXPECT_EQ(fatal_message([] { tag("http.status_code", jdouble(2.5)).get_as_i16(); }),
            "The key 'http.status_code' does not contain a number (i16). Value = Number(2.5)");
  // This is 2^63, one more than int64_t can hold. It is refused with the same "(i16)" message as a
  // fraction, whereas values that are no number at all get the message without it.
  EXPECT_EQ(fatal_message([] { tag("c", juint(9223372036854775808u)).get_as_i16(); }),
            "The key 'c' does not contain a number (i16). Value = Number(9223372036854775808)");
  EXPECT_EQ(fatal_message([] { tag("http.status_code", jtext("200")).get_as_i16(); }),
            "The key 'http.status_code' does not contain a number. Value = String(\"200\")");
  EXPECT_EQ(fatal_message([] { tag("c", jbool(false)).get_as_i16(); }),
            "The key 'c' does not contain a number. Value = Bool(false)");
}

}  // namespace
}  // namespace vandrel
