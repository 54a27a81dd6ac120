// Statistics per call chain: counts, durations, start times, revisited processes, rooted
// flag, expected roots of unrooted spans and failures along the chain; the ExpectedRoots
// container; the CSV row and its cc_hash.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stats/call_chain/call.h"
#include "stats/call_chain/counted.h"
#include "utils/call_times.h"
#include "utils/text_key.h"
#include "utils/time_stats.h"

namespace vandrel {

struct ExpectedRoot {
  std::string proc_oper;
  uint64_t count = 0;
};

struct ExpectedRoots {
  std::vector<ExpectedRoot> entries;  // in order of first sight, texts unique
  void add_root(std::string_view root_call);
};

struct CChainStatsValue {
  uint64_t count = 0;
  uint64_t depth = 0;
  CallTimes times;  // start and duration of each call
  std::vector<std::string> looped;
  bool rooted = false;
  ExpectedRoots expect_root;
  int32_t cc_not_http_ok = 0;
  int32_t cc_with_error_logs = 0;
  Counted<int16_t> http_not_ok;
  Counted<std::string> error_logs;

  CChainStatsValue() = default;
  CChainStatsValue(uint64_t depth, std::vector<std::string> looped, bool rooted);

  // Adds one call; the chain's failures are given as views (no copies of the messages).
  void add_call(int64_t start_micros, int64_t duration, int32_t not_http_ok, int32_t with_error,
                std::span<const int16_t> http_not_ok_codes,
                std::span<const HashedText> error_log_msgs, bool span_rooted,
                std::string_view root_call);

  // Appends the row of the call-chain table (without line end).
  void append_report_stats_line(std::string& out, std::string_view process,
                                const CChainStatsKey& key, int32_t num_files, double num_traces,
                                FigureScratch& scratch) const;
};

// The call-chain statistics of one process, by key. Transparent hash and equality: spans
// probe the map without building a key.
using CChainStatsMap =
    std::unordered_map<CChainStatsKey, CChainStatsValue, CChainStatsKeyHash, CChainStatsKeyEq>;

// The 64-bit multiply-rotate hash of column 2 of the call-chain table.
uint64_t cc_hash(std::string_view text);

}  // namespace vandrel
