// Statistics per call chain: counts, durations, start times, revisited processes, rooted
// flag, expected roots of unrooted spans and failures along the chain; the Counted and
// ExpectedRoots containers; the CSV row and its cc_hash.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stats/call_chain/call.h"
#include "utils/call_times.h"
#include "utils/text_key.h"
#include "utils/time_stats.h"

namespace vandrel {

// Texts looked up by view, hashed as std::hash<std::string> hashes them (so the maps keep the
// order they would have with it).
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return text_hash(text); }
};

template <typename K>
struct CountedMap {
  using type = std::unordered_map<K, uint64_t>;
};
template <>
struct CountedMap<std::string> {
  using type = std::unordered_map<std::string, uint64_t, TextHash, std::equal_to<>>;
};

// A key -> count multiset without defined order.
template <typename K>
struct Counted {
  typename CountedMap<K>::type counts;
  void add(const K& key) { ++counts[key]; }
};

// Counts a text given as a view: it is copied only the first time.
inline void add_text(Counted<std::string>& counted, std::string_view text) {
  auto it = counted.counts.find(text);
  if (it == counted.counts.end()) it = counted.counts.emplace(std::string(text), 0).first;
  ++it->second;
}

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
                std::span<const std::string_view> error_log_msgs, bool span_rooted,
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
