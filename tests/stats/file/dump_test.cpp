/*
 * Compares the JSON and bincode dumps of a StatsRec with expected bytes. A test fills a record and
 * hands it to dump or written_dump, which let write_stats create a file beside a CSV path and read
 * it back; write_stats_fatal serves the runs that must fail. Expected binary content is assembled
 * with Bytes in the order of the record's fields: little-endian numbers, with a 64-bit count ahead
 * of a list, map or text. Date-times depend on a process-wide zone offset, which TzReset puts
 * back. Where a map has several entries, the expected text follows the map's own iteration.
 */
#include "stats/file/dump.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.h"
#include "utils/datetime.h"
#include "utils/fatal.h"
#include "utils/fs.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

// The dump that write_stats puts beside `dir`/stats.csv for `ext`, as bytes.
std::string written_dump(const TempFolder& dir, const StatsRec& rec, const std::string& ext) {
  // The CSV path just gives the place: the dump's name comes from swapping csv for ext, and no CSV
  // is created.
  write_stats(dir.file("stats.csv"), rec, ext);
  std::string content;
  EXPECT_FALSE(read_whole_file(dir.file("stats." + ext), content));
  return content;
}

std::string dump(const StatsRec& rec, const std::string& ext) {
  // A separate folder for each call keeps the file of an earlier dump from being read by mistake.
  TempFolder dir;
  return written_dump(dir, rec, ext);
}

// The fatal error of write_stats, or "<no fatal error>".
std::string write_stats_fatal(const std::string& csv, const StatsRec& rec, const std::string& ext) {
  try {
    write_stats(csv, rec, ext);
  } catch (const FatalError& e) {
    return e.what();
  }
  return "<no fatal error>";
}

// One trace, one process with one operation and one call chain: every map holds at most one
// entry, so the dump's bytes are fully determined.
StatsRec tiny_record() {
  StatsRec rec;
  rec.trace_id = {"t1"};
  rec.root_call = {"A/x"};
  rec.num_spans = {2};
  rec.num_files = 1;
  rec.num_endpoints = 1;
  rec.num_call_chains = 1;
  rec.start_dt = {DateTime{1000}};
  rec.end_dt = {DateTime{3000}};
  rec.duration_micros = {2000};
  rec.time_to_respond_micros = {1500};

  ProcOperStatsValue op;
  op.count = 1;
  op.num_traces = 1;
  op.times.add(1000, 2000);
  op.num_not_http_ok = 1;
  op.num_with_error_logs = 1;
  op.http_not_ok_codes.add(500);
  // Quotes and characters of two and three bytes in one text: JSON must escape the quotes, and the
  // binary length must count bytes.
  op.error_logs.add("bad \"q\" ünï ✓", 2);

  CChainStatsValue cc;
  cc.count = 1;
  cc.depth = 1;
  cc.times.add(1000, 2000);
  cc.expect_root.entries.push_back({"A/x", 1});
  // Negative values, here and for the code below, show that these fields are signed in both forms.
  cc.cc_not_http_ok = -1;
  cc.http_not_ok.add(-3);

  OperationStats stats;
  stats.method["x"] = std::move(op);
  stats.num_traces = 1;
  stats.num_received_calls = 1;
  // The key is a struct, which JSON cannot use as a member name, so the map is dumped as a list of
  // key and value pairs.
  stats.call_chain.emplace(CChainStatsKey{{{"A", "x", CallDirection::Unknown}}, "", true},
                           std::move(cc));
  rec.stats["A"] = std::move(stats);
  return rec;
}

// Indented by two spaces, with status codes as quoted member names and no line feed after the last
// brace.
constexpr const char* kTinyJson = R"({
  "version": {
    "major": 0,
    "minor": 2
  },
  "trace_id": [
    "t1"
  ],
  "root_call": [
    "A/x"
  ],
  "num_spans": [
    2
  ],
  "num_files": 1,
  "num_endpoints": 1,
  "num_incomplete_traces": 0,
  "num_call_chains": 1,
  "init_num_unrooted_cc": 0,
  "num_fixes": 0,
  "num_unrooted_cc_after_fixes": 0,
  "start_dt": [
    1000
  ],
  "end_dt": [
    3000
  ],
  "duration_micros": [
    2000
  ],
  "time_to_respond_micros": [
    1500
  ],
  "caching_processes": [],
  "stats": {
    "A": {
      "method": {
        "x": {
          "count": 1,
          "num_traces": 1,
          "duration_micros": [
            2000
          ],
          "start_dt_micros": [
            1000
          ],
          "num_not_http_ok": 1,
          "num_with_error_logs": 1,
          "http_not_ok_codes": {
            "500": 1
          },
          "error_logs": {
            "bad \"q\" ünï ✓": 2
          }
        }
      },
      "num_traces": 1,
      "num_received_calls": 1,
      "num_outbound_calls": 0,
      "num_unknown_calls": 0,
      "call_chain": [
        [
          {
            "call_chain": [
              {
                "process": "A",
                "method": "x",
                "call_direction": "Unknown"
              }
            ],
            "caching_process": "",
            "is_leaf": true
          },
          {
            "count": 1,
            "depth": 1,
            "duration_micros": [
              2000
            ],
            "start_dt_micros": [
              1000
            ],
            "looped": [],
            "rooted": false,
            "expect_root": [
              {
                "proc_oper": "A/x",
                "count": 1
              }
            ],
            "cc_not_http_ok": -1,
            "cc_with_error_logs": 0,
            "http_not_ok": {
              "-3": 1
            },
            "error_logs": {}
          }
        ]
      ]
    }
  }
})";

// Little-endian byte builders for the expected binary form.
struct Bytes {
  std::string s;
  template <typename T>
  Bytes& le(T v) {
    // Widening to 64 bits first gives defined shifts and keeps the sign bits: -3 as int16_t yields
    // FD FF, and 500 yields F4 01. T sets the number of bytes, so callers name it when a literal
    // has another type.
    for (size_t i = 0; i < sizeof(T); ++i) {
      s.push_back(static_cast<char>(static_cast<uint64_t>(v) >> (8 * i)));
    }
    return *this;
  }
  Bytes& u64(uint64_t v) { return le(v); }
  Bytes& text(std::string_view t) {
    u64(t.size());
    s.append(t);
    return *this;
  }
  // The fields of StatsRec from num_files to num_unrooted_cc_after_fixes.
  Bytes& counters(int32_t num_files, uint64_t num_endpoints, uint64_t num_call_chains) {
    // 52 bytes in total: 4 for num_files and six counters of 8. The incomplete traces and the last
    // three counters are written as 0, so a record compared with this helper must leave them at 0.
    le(num_files).u64(num_endpoints).u64(0).u64(num_call_chains);
    return u64(0).u64(0).u64(0);
  }
};

// Resets the offset in its destructor, so an assertion that leaves the test early cannot shift the
// date-times of later tests.
struct TzReset {
  ~TzReset() { set_tz_offset_minutes(0); }
};

// Folder names are changed too, and a path without csv stays as it is. In that case the dump goes
// to the given path itself.
TEST(StatsDump, FilePathReplacesEveryCsv) {
  const std::pair<const char*, const char*> cases[] = {
      {"Stats/cummulative_trace_stats.csv", "json"},
      {"Stats/cummulative_trace_stats.csv", "bincode"},
      {"a.csv.d/b.csv", "json"},
      {"no_extension", "json"},
  };
  const char* expected[] = {"Stats/cummulative_trace_stats.json",
                            "Stats/cummulative_trace_stats.bincode", "a.json.d/b.json",
                            "no_extension"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(stats_file_path(cases[i].first, cases[i].second), expected[i]);
  }
}

// Both files beside the CSV, each truncating a longer file left from before.
TEST(StatsDump, GoldenFilesOfTinyRecord) {
  TzReset reset;
  set_tz_offset_minutes(0);
  TempFolder dir;
  for (const char* ext : {"json", "bincode"}) {
    // 10,000 bytes is more than either dump needs, so leftover # characters would show if the file
    // were not cut.
    ASSERT_FALSE(
        write_string_to_file(dir.file(std::string("stats.") + ext), std::string(10'000, '#')));
  }
  EXPECT_EQ(written_dump(dir, tiny_record(), "json"), kTinyJson);

  const std::string error_log = "bad \"q\" ünï ✓";
  Bytes b;
  b.le<uint16_t>(0).le<uint16_t>(2);
  b.u64(1).text("t1").u64(1).text("A/x").u64(1).u64(2);
  b.counters(1, 1, 1);
  b.u64(1).u64(1000).u64(1).u64(3000).u64(1).u64(2000).u64(1).u64(1500);
  b.u64(0);            // caching_processes
  b.u64(1).text("A");  // stats
  b.u64(1).text("x");  // method
  b.u64(1).u64(1);     // count, num_traces
  // Durations come before start times, the reverse of the arguments of times.add.
  b.u64(1).u64(2000).u64(1).u64(1000);
  b.le<int32_t>(1).le<int32_t>(1);
  b.u64(1).le<int16_t>(500).u64(1);
  b.u64(1).text(error_log).u64(2);
  b.u64(1).u64(1).u64(0).u64(0);  // num_traces and the three call counters
  b.u64(1);                       // call_chain: one pair
  // One call with direction 2, the index of Unknown in 32 bits, then the empty caching label and
  // the leaf flag in one byte.
  b.u64(1).text("A").text("x").le<uint32_t>(2).text("").le<uint8_t>(1);
  // Count, depth, durations, starts, an empty looped list and the rooted flag in one byte.
  b.u64(1).u64(1).u64(1).u64(2000).u64(1).u64(1000).u64(0).le<uint8_t>(0);
  b.u64(1).text("A/x").u64(1);
  b.le<int32_t>(-1).le<int32_t>(0);
  b.u64(1).le<int16_t>(-3).u64(1);
  b.u64(0);
  const std::string bytes = written_dump(dir, tiny_record(), "bincode");
  EXPECT_EQ(bytes, b.s);
  // The documented landmarks: version, status 500, direction Unknown, texts by byte length.
  EXPECT_EQ(bytes.substr(0, 12),
            std::string("\x00\x00\x02\x00\x01\x00\x00\x00\x00\x00\x00\x00", 12));
  // 500 is 0x01F4, low byte first, followed by its count 1 in 64 bits.
  EXPECT_NE(bytes.find(std::string("\xF4\x01\x01\x00\x00\x00\x00\x00\x00\x00", 10)),
            std::string::npos);
  EXPECT_NE(bytes.find(std::string("\x02\x00\x00\x00", 4)), std::string::npos);
  EXPECT_NE(bytes.find(Bytes{}.text(error_log).s), std::string::npos);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"stats.bincode", "stats.json"}));
}

// Date-times are written as microseconds since the epoch (UTC), so the zone offset of the
// local date-times is taken off; before 1970 they are negative.
TEST(StatsDump, DateTimesBecomeEpochMicros) {
  TzReset reset;
  // 60 minutes are 3,600,000,000 microseconds, so the start 3,600,000,005 becomes 5 and the end -1
  // becomes -3,600,000,001.
  set_tz_offset_minutes(60);
  StatsRec rec;
  rec.start_dt = {DateTime{3'600'000'000 + 5}};
  rec.end_dt = {DateTime{-1}, DateTime{3'600'000'000}};
  EXPECT_NE(dump(rec, "json")
                .find("  \"start_dt\": [\n    5\n  ],\n"
                      "  \"end_dt\": [\n    -3600000001,\n    0\n  ],\n"),
            std::string::npos);
  Bytes b;
  b.le<uint16_t>(0).le<uint16_t>(2).u64(0).u64(0).u64(0).counters(0, 0, 0);
  b.u64(1).u64(5).u64(2).le<int64_t>(-3'600'000'001).u64(0);
  // Durations, response times, caching processes and stats are empty and take a zero count each.
  b.u64(0).u64(0).u64(0).u64(0);
  EXPECT_EQ(dump(rec, "bincode"), b.s);
}

// An empty list or map stays on the line of its name, and the file ends on the closing brace
// without a line feed.
TEST(StatsDump, JsonOpeningLinesAndEmptyContainers) {
  StatsRec rec;
  rec.trace_id = {"abc", "def"};
  const std::string json = dump(rec, "json");
  EXPECT_TRUE(json.starts_with(
      "{\n  \"version\": {\n    \"major\": 0,\n    \"minor\": 2\n  },\n"
      "  \"trace_id\": [\n    \"abc\",\n    \"def\"\n  ],\n  \"root_call\": [],\n"))
      << json;
  EXPECT_NE(json.find("\n  \"stats\": {}\n}"), std::string::npos);
  EXPECT_EQ(json.back(), '}');
}

// JSON escapes only the quote, the backslash and control characters; both forms keep every
// other byte, non-ASCII included, as it is.
TEST(StatsDump, StringEscapes) {
  StatsRec rec;
  using namespace std::string_literals;
  // The s suffix keeps the zero byte at the end, where a conversion from a plain literal would
  // stop.
  const std::string text = "q\" b\\ \b\f\n\r\t \x01\x1f\x7f \xc3\xa9 \xf0\x9f\x98\x80 \0"s;
  rec.trace_id = {text};
  const std::string json = dump(rec, "json");
  EXPECT_NE(json.find(R"("q\" b\\ \b\f\n\r\t \u0001\u001f)"
                      "\x7f \xc3\xa9 \xf0\x9f\x98\x80 \\u0000\"\n"),
            std::string::npos)
      << json;
  // The offset 4 skips the version; the two 8s are the list's count and the text's length.
  EXPECT_EQ(dump(rec, "bincode").substr(4, 8 + 8 + text.size()), Bytes{}.u64(1).text(text).s);
}

// Texts are scanned a word at a time: an escaped byte is found at every position of a word and
// of the tail after the last whole word, and bytes just outside the escaped ranges stay.
TEST(StatsDump, EscapesAtEveryPositionOfAWord) {
  struct Case {
    char byte;
    const char* escaped;
  };
  // The unescaped bytes are neighbours of escaped ones: space follows 0x1f, ! and # enclose the
  // quote, [ and ] enclose the backslash. 0xa2 and 0xdc are the quote and the backslash with the
  // top bit set, which a check on several bytes at once could confuse with them.
  const Case cases[] = {{'"', "\\\""},       {'\\', "\\\\"},      {'\n', "\\n"},
                        {'\x01', "\\u0001"}, {'\x1f', "\\u001f"}, {'\0', "\\u0000"},
                        {' ', " "},          {'!', "!"},          {'#', "#"},
                        {'[', "["},          {']', "]"},          {'\x7f', "\x7f"},
                        {'\x80', "\x80"},    {'\xa2', "\xa2"},    {'\xdc', "\xdc"}};
  // With 8-byte words, 19 characters make two whole words and a tail of three; lengths below 8 are
  // a tail alone.
  for (size_t length = 1; length <= 19; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (const Case& c : cases) {
        std::string text(length, 'a');
        text[at] = c.byte;
        StatsRec rec;
        rec.trace_id = {text};
        // The quotes and the line feed without a comma belong to the sole list element, so a stray
        // or lost character at either end of the text is noticed too.
        const std::string expected =
            "\"" + std::string(at, 'a') + c.escaped + std::string(length - at - 1, 'a') + "\"\n";
        EXPECT_NE(dump(rec, "json").find(expected), std::string::npos)
            << "length " << length << " at " << at << " byte " << int(c.byte);
      }
    }
  }
}

// The widest values of every integer type, in both forms.
TEST(StatsDump, IntegerLimits) {
  constexpr int64_t kMinI64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMaxI64 = std::numeric_limits<int64_t>::max();
  constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();
  constexpr int32_t kMinI32 = std::numeric_limits<int32_t>::min();
  StatsRec rec;
  rec.version = {65535, 0};
  rec.num_spans = {kMaxU64};
  rec.num_files = kMinI32;
  rec.num_endpoints = kMaxU64;
  rec.duration_micros = {kMinI64, kMaxI64};
  Counted<int16_t>& codes = rec.stats["A"].method["x"].http_not_ok_codes;
  codes.add(-32768);
  codes.add(32767, kMaxU64);

  const std::string json = dump(rec, "json");
  for (const char* part : {
           "\"major\": 65535,",
           "\"num_spans\": [\n    18446744073709551615\n  ],",
           "\"num_files\": -2147483648,",
           "\"num_endpoints\": 18446744073709551615,",
           "\"duration_micros\": [\n    -9223372036854775808,\n    9223372036854775807\n  ],",
       }) {
    EXPECT_NE(json.find(part), std::string::npos) << part;
  }
  // The codes in the map's own order, which the dump does not define.
  std::string codes_json = "\"http_not_ok_codes\": {";
  Bytes codes_bytes;
  codes_bytes.u64(2);
  for (const auto& [code, count] : codes.map()) {
    codes_json += fmt::format("\n            \"{}\": {},", code, count);
    codes_bytes.le(code).u64(count);
  }
  // The comma after the last member becomes the line feed before the closing brace.
  codes_json.back() = '\n';
  EXPECT_NE(json.find(codes_json + "          },"), std::string::npos) << json;

  const std::string bytes = dump(rec, "bincode");
  Bytes b;
  b.le<uint16_t>(65535).le<uint16_t>(0).u64(0).u64(0).u64(1).u64(kMaxU64);
  b.le(kMinI32).u64(kMaxU64).u64(0).u64(0).u64(0).u64(0).u64(0);
  b.u64(0).u64(0).u64(2).le(kMinI64).le(kMaxI64);
  EXPECT_EQ(bytes.substr(0, b.s.size()), b.s);
  EXPECT_NE(bytes.find(codes_bytes.s), std::string::npos);
}

// Members of a map with several entries are separated like list elements; their order is the
// map's own, which the dump does not define.
TEST(StatsDump, MapWithSeveralEntries) {
  StatsRec rec;
  rec.stats["A"];
  rec.stats["é"];
  std::string json = "\n  \"stats\": {";
  Bytes b;
  b.u64(2);
  for (const auto& entry : rec.stats) {
    json += "\n    \"" + entry.first + R"(": {
      "method": {},
      "num_traces": 0,
      "num_received_calls": 0,
      "num_outbound_calls": 0,
      "num_unknown_calls": 0,
      "call_chain": []
    },)";
    // Six zeros: the empty method map, four counters and the empty chain list.
    b.text(entry.first).u64(0).u64(0).u64(0).u64(0).u64(0).u64(0);
  }
  json.back() = '\n';
  EXPECT_TRUE(dump(rec, "json").ends_with(json + "  }\n}"));
  EXPECT_TRUE(dump(rec, "bincode").ends_with(b.s));
}

TEST(StatsDump, EmptyRecordBincodeSize) {
  // version 4, three lists 24, num_files 4, six counters 48, four lists 32, caching 8, stats 8.
  EXPECT_EQ(dump(StatsRec{}, "bincode").size(), 128u);
}

TEST(StatsDump, FatalErrors) {
  TempFolder dir;
  // The format name is case-sensitive.
  EXPECT_EQ(write_stats_fatal(dir.file("s.csv"), tiny_record(), "JSON"),
            "Unknown output format: 'JSON'");
  EXPECT_EQ(write_stats_fatal(dir.file("missing/s.csv"), tiny_record(), "json"),
            "Failed to open file");
  // The length 7 keeps the zero byte inside the path.
  EXPECT_EQ(write_stats_fatal(dir.file(std::string("a\0b.csv", 7)), tiny_record(), "bincode"),
            "Failed to open file");
  // The unknown format left no file either, so it is rejected before one is created.
  EXPECT_TRUE(dir.names().empty());
}

TEST(StatsDump, WriteErrorOfBothForms) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The path has no csv to replace, so the dump goes straight to the device, which can be opened
  // but refuses data. Each form has its own message.
  EXPECT_EQ(
      write_stats_fatal("/dev/full", tiny_record(), "bincode"),
      "Dump of data to file /dev/full failed.\n\tError: No space left on device (os error 28)");
  EXPECT_EQ(write_stats_fatal("/dev/full", tiny_record(), "json"),
            "failed to Serialize !! No space left on device (os error 28)");
}

// Lists and texts far larger than the write buffer come out whole in both forms.
TEST(StatsDump, LargeListsAndTextsCrossBufferBoundaries) {
  TempFolder dir;
  StatsRec rec;
  const size_t n = 400'000;
  for (size_t i = 0; i < n; ++i) {
    // Values start at -1,000,000 and turn positive at i = 127 (1,005,713 - 1,000,000), so the sign
    // and the number of digits vary along the list.
    rec.duration_micros.push_back(static_cast<int64_t>(i * 7919) - 1'000'000);
  }
  std::string long_text(3 << 20, 'x');
  // Letters 4099 bytes apart break up the run of x, so a lost or repeated block would show. The
  // step is odd, so the letters fall at shifting places in blocks whose size is a power of two.
  for (size_t i = 0; i < long_text.size(); i += 4099)
    long_text[i] = static_cast<char>('a' + i % 26);
  rec.caching_processes = {"p", long_text, "q"};

  const std::string bin = written_dump(dir, rec, "bincode");
  // The 128 bytes of an empty record, 8 per duration, three text lengths, the one-byte texts p and
  // q, and the long text.
  ASSERT_EQ(bin.size(), 128 + 8 * n + 3 * 8 + 2 + long_text.size());
  // Version, three empty lists, num_files, six counters and two empty lists make 96 bytes ahead of
  // the durations.
  const size_t at = 4 + 24 + 4 + 48 + 16;  // past start_dt and end_dt
  uint64_t len = 0;
  // memcpy reads the number from any position, aligned or not; the bytes have the order of a
  // little-endian host.
  std::memcpy(&len, bin.data() + at, 8);
  ASSERT_EQ(len, n);
  std::vector<int64_t> decoded(n);
  std::memcpy(decoded.data(), bin.data() + at + 8, 8 * n);
  EXPECT_EQ(decoded, rec.duration_micros);
  // The start skips the durations and the zero count of the response times; the 8 bytes left off
  // at the end are the empty stats map.
  EXPECT_EQ(bin.substr(at + 8 + 8 * n + 8, bin.size() - (at + 8 + 8 * n + 8) - 8),
            Bytes{}.u64(3).text("p").text(long_text).text("q").s);

  const std::string json = written_dump(dir, rec, "json");
  const size_t open = json.find("\"duration_micros\": [\n");
  ASSERT_NE(open, std::string::npos);
  // 21 is the length of the text searched for, so pos is the start of the first number's line.
  size_t pos = open + 21;
  for (size_t i = 0; i < n; ++i) {
    const size_t eol = json.find('\n', pos);
    const std::string expected =
        "    " + std::to_string(rec.duration_micros[i]) + (i + 1 < n ? "," : "");
    // Stops at the first wrong line instead of reporting up to 400,000 of them.
    ASSERT_EQ(json.substr(pos, eol - pos), expected) << i;
    pos = eol + 1;
  }
  EXPECT_EQ(json.substr(pos, 4), "  ],");
  EXPECT_NE(json.find("  \"caching_processes\": [\n    \"p\",\n    \"" + long_text +
                      "\",\n    \"q\"\n  ],\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vandrel
