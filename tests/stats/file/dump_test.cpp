#include "stats/file/dump.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "stats/file/bincode.h"
#include "stats/file/json.h"
#include "stats/file/operation_stats_json.h"
#include "support/temp_folder.h"
#include "utils/datetime.h"
#include "utils/fatal.h"
#include "utils/fs.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

std::string fatal_message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "<no fatal error>";
}

// One trace, one process with one operation and one call chain: every map holds at most one
// entry, so the dump's text is fully determined.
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
  op.duration_micros = {2000};
  op.start_dt_micros = {1000};
  op.num_not_http_ok = 1;
  op.num_with_error_logs = 1;
  op.http_not_ok_codes.counts[500] = 1;
  op.error_logs.counts["bad \"q\""] = 2;

  CChainStatsValue cc;
  cc.count = 1;
  cc.depth = 1;
  cc.duration_micros = {2000};
  cc.start_dt_micros = {1000};
  cc.expect_root.entries.push_back({"A/x", 1});
  cc.cc_not_http_ok = -1;
  cc.http_not_ok.counts[-3] = 1;

  OperationStats stats;
  stats.method["x"] = std::move(op);
  stats.num_traces = 1;
  stats.num_received_calls = 1;
  stats.call_chain.emplace(CChainStatsKey{{{"A", "x", CallDirection::Unknown}}, "", true},
                           std::move(cc));
  rec.stats["A"] = std::move(stats);
  return rec;
}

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
            "bad \"q\"": 2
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
};

struct TzReset {
  ~TzReset() { set_tz_offset_minutes(0); }
};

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

TEST(StatsDump, JsonGoldenForTinyRecord) {
  TzReset reset;
  set_tz_offset_minutes(0);
  EXPECT_EQ(to_pretty_json(StatsRecJson::from(tiny_record())), kTinyJson);
}

TEST(StatsDump, DateTimesBecomeEpochMicros) {
  TzReset reset;
  set_tz_offset_minutes(60);
  StatsRec rec = tiny_record();
  rec.start_dt = {DateTime{3'600'000'000 + 5}};
  const StatsRecJson dump = StatsRecJson::from(std::move(rec));
  EXPECT_EQ(dump.start_dt, std::vector<int64_t>{5});
  ASSERT_EQ(dump.stats.at("A").call_chain.size(), 1u);
  EXPECT_EQ(dump.stats.at("A").call_chain[0].first.call_chain[0].process, "A");
}

TEST(StatsDump, JsonOpeningLinesAndEmptyContainers) {
  StatsRec rec;
  rec.trace_id = {"abc", "def"};
  const std::string json = to_pretty_json(StatsRecJson::from(std::move(rec)));
  EXPECT_TRUE(json.starts_with(
      "{\n  \"version\": {\n    \"major\": 0,\n    \"minor\": 2\n  },\n"
      "  \"trace_id\": [\n    \"abc\",\n    \"def\"\n  ],\n  \"root_call\": [],\n"))
      << json;
  EXPECT_NE(json.find("\n  \"stats\": {}\n}"), std::string::npos);
  EXPECT_EQ(json.back(), '}');
}

TEST(StatsDump, JsonStringEscapes) {
  StatsRec rec;
  using namespace std::string_literals;
  rec.trace_id = {"q\" b\\ \b\f\n\r\t \x01\x1f\x7f \xc3\xa9 \0"s};
  const std::string json = to_pretty_json(StatsRecJson::from(std::move(rec)));
  EXPECT_NE(json.find(R"("q\" b\\ \b\f\n\r\t \u0001\u001f)"
                      "\x7f \xc3\xa9 \\u0000\"\n"),
            std::string::npos)
      << json;
}

TEST(StatsDump, BincodeGoldenForTinyRecord) {
  TzReset reset;
  set_tz_offset_minutes(0);
  Bytes b;
  b.le<uint16_t>(0).le<uint16_t>(2);
  b.u64(1).text("t1").u64(1).text("A/x").u64(1).u64(2);
  b.le<int32_t>(1).u64(1).u64(0).u64(1).u64(0).u64(0).u64(0);
  b.u64(1).u64(1000).u64(1).u64(3000).u64(1).u64(2000).u64(1).u64(1500);
  b.u64(0);            // caching_processes
  b.u64(1).text("A");  // stats
  b.u64(1).text("x");  // method
  b.u64(1).u64(1);     // count, num_traces
  b.u64(1).u64(2000).u64(1).u64(1000);
  b.le<int32_t>(1).le<int32_t>(1);
  b.u64(1).le<int16_t>(500).u64(1);
  b.u64(1).text("bad \"q\"").u64(2);
  b.u64(1).u64(1).u64(0).u64(0);  // num_traces and the three call counters
  b.u64(1);                       // call_chain: one pair
  b.u64(1).text("A").text("x").le<uint32_t>(2).text("").le<uint8_t>(1);
  b.u64(1).u64(1).u64(1).u64(2000).u64(1).u64(1000).u64(0).le<uint8_t>(0);
  b.u64(1).text("A/x").u64(1);
  b.le<int32_t>(-1).le<int32_t>(0);
  b.u64(1).le<int16_t>(-3).u64(1);
  b.u64(0);
  const std::string bytes = to_bincode(StatsRecJson::from(tiny_record()));
  EXPECT_EQ(bytes, b.s);
  // The documented landmarks: version, status 500, direction Unknown.
  EXPECT_EQ(bytes.substr(0, 12),
            std::string("\x00\x00\x02\x00\x01\x00\x00\x00\x00\x00\x00\x00", 12));
  EXPECT_NE(bytes.find(std::string("\xF4\x01\x01\x00\x00\x00\x00\x00\x00\x00", 10)),
            std::string::npos);
  EXPECT_NE(bytes.find(std::string("\x02\x00\x00\x00", 4)), std::string::npos);
}

TEST(StatsDump, EmptyRecordBincodeSize) {
  // version 4, three lists 24, num_files 4, six counters 48, four lists 32, caching 8, stats 8.
  EXPECT_EQ(to_bincode(StatsRecJson::from(StatsRec{})).size(), 128u);
}

TEST(StatsDump, WriteStatsCreatesBothFormats) {
  TzReset reset;
  set_tz_offset_minutes(0);
  TempFolder dir;
  const std::string csv = dir.file("stats.csv");
  write_stats(csv, tiny_record(), "json");
  write_stats(csv, tiny_record(), "bincode");
  std::string content;
  ASSERT_FALSE(read_whole_file(dir.file("stats.json"), content));
  EXPECT_EQ(content, kTinyJson);
  ASSERT_FALSE(read_whole_file(dir.file("stats.bincode"), content));
  EXPECT_EQ(content, to_bincode(StatsRecJson::from(tiny_record())));
}

TEST(StatsDump, FatalErrors) {
  TempFolder dir;
  EXPECT_EQ(fatal_message([&] { write_stats(dir.file("s.csv"), tiny_record(), "JSON"); }),
            "Unknown output format: 'JSON'");
  EXPECT_FALSE(fs::exists(dir.file("s.JSON")));
  EXPECT_EQ(fatal_message([&] { write_stats(dir.file("missing/s.csv"), tiny_record(), "json"); }),
            "Failed to open file");
  EXPECT_EQ(fatal_message([&] {
              write_stats(dir.file(std::string("a\0b.csv", 7)), tiny_record(), "bincode");
            }),
            "Failed to open file");
}

TEST(StatsDump, WriteErrorOfBinaryForm) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(
      fatal_message([] { write_stats("/dev/full", tiny_record(), "bincode"); }),
      "Dump of data to file /dev/full failed.\n\tError: No space left on device (os error 28)");
  EXPECT_EQ(fatal_message([] { write_stats("/dev/full", tiny_record(), "json"); }),
            "failed to Serialize !! No space left on device (os error 28)");
}

// Lists far larger than the write buffer come out whole in both forms.
TEST(StatsDump, LargeListsCrossBufferBoundaries) {
  TempFolder dir;
  StatsRec rec;
  const size_t n = 400'000;
  for (size_t i = 0; i < n; ++i) {
    rec.duration_micros.push_back(static_cast<int64_t>(i * 7919) - 1'000'000);
  }
  const std::vector<int64_t> values = rec.duration_micros;
  StatsRec copy = rec;
  write_stats(dir.file("big.csv"), std::move(rec), "bincode");
  write_stats(dir.file("big.csv"), std::move(copy), "json");

  std::string bin;
  ASSERT_FALSE(read_whole_file(dir.file("big.bincode"), bin));
  ASSERT_EQ(bin.size(), 128 + 8 * n);
  const size_t at = 4 + 24 + 4 + 48 + 16;  // past start_dt and end_dt
  uint64_t len = 0;
  std::memcpy(&len, bin.data() + at, 8);
  ASSERT_EQ(len, n);
  std::vector<int64_t> decoded(n);
  std::memcpy(decoded.data(), bin.data() + at + 8, 8 * n);
  EXPECT_EQ(decoded, values);

  std::string json;
  ASSERT_FALSE(read_whole_file(dir.file("big.json"), json));
  const size_t open = json.find("\"duration_micros\": [\n");
  ASSERT_NE(open, std::string::npos);
  size_t pos = open + 21;
  for (size_t i = 0; i < n; ++i) {
    const size_t eol = json.find('\n', pos);
    std::string line = json.substr(pos, eol - pos);
    const std::string expected = "    " + std::to_string(values[i]) + (i + 1 < n ? "," : "");
    ASSERT_EQ(line, expected) << i;
    pos = eol + 1;
  }
  EXPECT_EQ(json.substr(pos, 4), "  ],");
}

}  // namespace
}  // namespace vandrel
