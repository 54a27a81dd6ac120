// What the statistics need of every span of one trace, worked out once per trace: its call
// (as views into the span, with its hash), start time, failures and caching mark. Adding a
// span to its process's statistics then builds its chain from these facts, and looks the
// chain's key up without copying names unless the key is new.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "processed/span.h"
#include "stats/call_chain/call.h"
#include "stats/stats_index.h"
#include "utils/report.h"
#include "utils/text_key.h"

namespace vandrel {

struct OperationStats;
struct ProcOperStatsValue;

struct SpanFacts {
  const Span* span = nullptr;
  size_t process_hash = 0;  // text_hash of the process name and of the operation name
  size_t method_hash = 0;
  int64_t start_micros = 0;
  uint32_t error_msgs_begin = 0;  // the span's error-log messages in TraceFacts::error_msgs
  uint32_t error_msgs_end = 0;
  int16_t not_ok_code = 0;
  bool has_not_ok_code = false;
  bool unrecognised_kind = false;  // reported once for every chain the span is on
  // Which direction counter of its process the span counts in: the exact kinds "server" and
  // "client" only.
  enum class Counter : uint8_t { Received, Outbound, Unknown } counter = Counter::Unknown;
  bool caching = false;  // named in the caching-process label of chains through it
  // Its chain: the spans from the top-most one down to it (TraceFacts::paths from path_begin,
  // path_size of them) and the hash of the chain's key (CChainKeyProbe::hash).
  uint32_t path_begin = 0;
  uint32_t path_size = 0;
  size_t chain_hash = 0;
};

// The facts of every span of one trace, views into its spans: made once for every record the
// trace goes into, and on any thread (they read nothing but the spans, the caching processes
// and the time-zone offset). The spans must stay as they are, and where they are, while the
// facts are used: a trace may be moved, but not changed or named again.
struct TraceFacts {
  std::vector<CallRef> calls;
  std::vector<SpanFacts> spans;
  std::vector<HashedText> error_msgs;  // hashed once per trace, counted in every chain
  std::vector<uint32_t> paths;         // the spans' chains, one after the other
  std::vector<std::string> labels;     // by span, when any_caching: its chain's caching label
  bool any_failure = false;
  bool any_caching = false;
  bool any_unrecognised = false;
  bool made = false;  // by build, for the spans they travel with (cleared by their holder)

  // The facts of every span of `spans` (filled again, keeping the lists' memory).
  void build(const Spans& spans, const std::vector<std::string>& caching_processes);

 private:
  void add(const Span& span, const std::vector<std::string>& caching_processes, int64_t tz_offset);
  // The chain of every span, its label and its key's hash.
  void add_chains(const Spans& spans);

  std::vector<uint32_t> path_;  // (kept for reuse)
};

class TraceSpanFacts {
 public:
  // Facts of every span of the trace; the spans and `caching_processes` must stay as they
  // are while the facts are used.
  void build(const Spans& spans, const std::vector<std::string>& caching_processes) {
    made_.build(spans, caching_processes);
    trace_ = &made_;
  }
  // The facts of the trace as made elsewhere, which must stay as they are while used.
  void use(const TraceFacts& facts) { trace_ = &facts; }

  // Numbers the calls of the spans through `index`, for the prepare_span calls that follow.
  void number_calls(StatsIndex& index);
  // Works out the chain of span `idx` of `spans` (the spans the facts were built from): its
  // path, failures, caching label, key probe and key in the numbers of `index` (the index the
  // calls were numbered by), for the add_prepared calls that follow.
  void prepare_span(const Spans& spans, uint32_t idx, StatsIndex& index);
  // The process name of span `idx` with its hash, for looking its statistics up.
  HashedText process_key(uint32_t idx) const {
    return HashedText{trace_->calls[idx].process, trace_->spans[idx].process_hash};
  }
  // Adds the prepared span to `stats`, the statistics of its process (of any record added to
  // through `index`); unrecognised span kinds on its chain go to `sink`. Returns the
  // process/operation value the span was added to.
  ProcOperStatsValue& add_prepared(OperationStats& stats, std::string_view root_call,
                                   ReportSink& sink, StatsIndex& index) const;

 private:
  const TraceFacts* trace_ = nullptr;  // made_ or the facts given
  TraceFacts made_;
  std::vector<uint32_t> call_numbers_;  // by span, from number_calls

  // The prepared span, and the buffers of preparing it (kept for reuse).
  const Span* span_ = nullptr;
  const SpanFacts* own_ = nullptr;
  CChainKeyProbe probe_;
  std::vector<uint32_t> chain_words_;  // the probed key in the numbers of the index
  std::span<const uint32_t> path_;     // into the facts
  std::vector<int16_t> chain_codes_;
  std::vector<HashedText> chain_msgs_;
  std::string_view label_;  // into the facts
};

}  // namespace vandrel
