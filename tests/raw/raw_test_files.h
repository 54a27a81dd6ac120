// Test helpers for the trace-input tests: files written byte for byte, UTF-16 encodings of a
// text, a small valid document, and one file read by the reader the program runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "raw/trace_file_reader.h"
#include "utils/report.h"

#include "utils/utf8.h"

namespace vandrel::testing_raw {

inline bool contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

inline void write_bytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// UTF-16 code units of a UTF-8 text, as bytes in the given order.
inline std::string utf16_bytes(std::string_view utf8, bool big_endian) {
  std::string out;
  const auto put = [&](uint32_t unit) {
    const char hi = static_cast<char>(unit >> 8);
    const char lo = static_cast<char>(unit & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  };
  for (size_t i = 0; i < utf8.size();) {
    const Utf8Char c = decode_utf8(utf8, i);
    if (c.length == 0) throw std::invalid_argument("utf16_bytes: the text is not UTF-8");
    const uint32_t cp = c.code_point;
    i += c.length;
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

// A small valid document whose one tag has the given value text (JSON).
inline std::string document_with_tag_value(std::string_view value_json,
                                           std::string_view trace_id = "t1") {
  return std::string(R"({"data":[{"traceID":")") + std::string(trace_id) +
         R"(","spans":[{"traceID":"t","spanID":"s","operationName":"op","references":[],)"
         R"("startTime":1,"duration":2,"tags":[{"key":"k","type":"string","value":)" +
         std::string(value_json) +
         R"(}],"logs":[],"processID":"p1"}],"processes":{"p1":{"serviceName":"svc"}}}],)"
         R"("total":1,"limit":0,"offset":0,"errors":null})";
}

struct FileOutcome {
  bool ok = false;
  std::vector<JaegerItem> items;  // as handed over, also those before a fault
  std::string error;
  std::string progress;  // the first line on standard output: the file's progress line
  std::string console;   // the rest of standard output while reading
  std::string report;    // the run report after reading
};

// Reads the file at `path` with `reader`, as file number `file_id`, into a fresh run report.
inline FileOutcome read_trace_file(TraceFileReader& reader, const std::string& path,
                                   uint64_t file_id = 0) {
  FileOutcome o;
  RunReport report;
  ::testing::internal::CaptureStdout();
  o.ok = reader.read(
      path, file_id, [&](JaegerItem& item) { o.items.push_back(item); }, report, o.error);
  o.console = ::testing::internal::GetCapturedStdout();
  const size_t end = o.console.find('\n');
  o.progress = o.console.substr(0, end);
  o.console.erase(0, end == std::string::npos ? end : end + 1);
  o.report = report.text();
  return o;
}

}  // namespace vandrel::testing_raw
