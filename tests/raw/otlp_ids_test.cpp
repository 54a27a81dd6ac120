/*
 * Checks how trace and span ids, given as hex or as base64, are brought to one lower-case form,
 * and which ids stand for no span. A table of id texts goes through a helper that appends each one
 * to a string already holding something.
 */
#include "raw/otlp_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace vandrel {
namespace {

std::string id(std::string_view text, size_t base64_length) {
  // If the call replaced the string, cutting two characters below would eat into the id, or throw
  // when the id is empty.
  std::string out = "x:";  // appended to what the caller has
  append_otlp_id(text, base64_length, out);
  return out.substr(2);
}

TEST(OtlpIds, HexIsLowerCasedAndBase64Decoded) {
  struct Case {
    const char* text;
    size_t base64_length;
    const char* expected;
  };
  // The length decides what counts as base64: "Sc130fnc2TY=" holds 8 bytes, so it becomes 16 hex
  // digits with the span length but is just lower-cased with the trace length.
  const Case cases[] = {
      {"0AF7651916CD43DD8448EB211C80319C", kBase64TraceIdLength,
       "0af7651916cd43dd8448eb211c80319c"},
      {"O6VWCcPN5JZJzXfR+dzZNg==", kBase64TraceIdLength, "3ba55609c3cde49649cd77d1f9dcd936"},
      {"O6VWCcPN5JZJzXfR-dzZNg==", kBase64TraceIdLength, "3ba55609c3cde49649cd77d1f9dcd936"},
      {"Sc130fnc2TY=", kBase64SpanIdLength, "49cd77d1f9dcd936"},
      {"AAAAAAAAAAA=", kBase64SpanIdLength, "0000000000000000"},
      // 24 hex characters are hex, not base64.
      {"0123456789ABCDEF01234567", kBase64TraceIdLength, "0123456789abcdef01234567"},
      // Not base64 of 16 or 8 bytes: kept, lower-cased.
      {"O6VWCcPN5JZJzXfR+dzZNgAA", kBase64TraceIdLength, "o6vwccpn5jzjzxfr+dzzngaa"},
      {"Sc130fnc2T!=", kBase64SpanIdLength, "sc130fnc2t!="},
      {"Sc130fnc2TY=", kBase64TraceIdLength, "sc130fnc2ty="},
      {"ÄB", kBase64SpanIdLength, "Äb"},
      {"", kBase64SpanIdLength, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(id(c.text, c.base64_length), c.expected) << c.text;
}

TEST(OtlpIds, ZeroIdsNameNoSpan) {
  EXPECT_TRUE(is_zero_id(""));
  EXPECT_TRUE(is_zero_id("0000000000000000"));
  EXPECT_FALSE(is_zero_id("0000000000000001"));
}

}  // namespace
}  // namespace vandrel
