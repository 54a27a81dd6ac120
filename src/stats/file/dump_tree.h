// The walk over a statistics record shared by both dump formats: records field by field in
// their fixed order, lists, maps, the call-chain map as a list of (key, value) pairs and the
// date-times as microseconds since the epoch. A writer W supplies the primitives:
//   begin_record() / field(name) / end_record()     begin_pair() / item() / end_pair()
//   begin_list(n) / item() / end_list()             begin_map(n) / key(k) / end_map()
//   u16 i32 u64 boolean text direction              i64_list u64_list (whole number lists)
//   call_times(times, part)  (the durations or the start times of a list of calls)
// where key takes a text or a 16-bit status code; so both formats write exactly the same
// tree in exactly the same order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stats/stats_rec.h"
#include "utils/call_times.h"
#include "utils/datetime.h"
#include "utils/text_list.h"

namespace vandrel {

// Which number list of a list of calls a writer writes.
enum class CallPart { Durations, Starts };

template <typename W>
class DumpTree {
 public:
  explicit DumpTree(W& w) : w_(w) {}

  void write(const StatsRec& rec) {
    w_.begin_record();
    field("version", rec.version);
    field("trace_id", rec.trace_id);
    field("root_call", rec.root_call);
    field("num_spans", rec.num_spans);
    field("num_files", rec.num_files);
    field("num_endpoints", rec.num_endpoints);
    field("num_incomplete_traces", rec.num_incomplete_traces);
    field("num_call_chains", rec.num_call_chains);
    field("init_num_unrooted_cc", rec.init_num_unrooted_cc);
    field("num_fixes", rec.num_fixes);
    field("num_unrooted_cc_after_fixes", rec.num_unrooted_cc_after_fixes);
    field("start_dt", rec.start_dt);
    field("end_dt", rec.end_dt);
    field("duration_micros", rec.duration_micros);
    field("time_to_respond_micros", rec.time_to_respond_micros);
    field("caching_processes", rec.caching_processes);
    field("stats", rec.stats);
    w_.end_record();
  }

 private:
  template <typename T>
  void field(std::string_view name, const T& value) {
    w_.field(name);
    put(value);
  }

  void put(uint16_t v) { w_.u16(v); }
  void put(int32_t v) { w_.i32(v); }
  void put(uint64_t v) { w_.u64(v); }
  void put(bool v) { w_.boolean(v); }
  void put(const std::string& v) { w_.text(v); }
  void put(CallDirection v) { w_.direction(v); }
  void put(const std::vector<int64_t>& v) { w_.i64_list(v); }
  void put(const std::vector<uint64_t>& v) { w_.u64_list(v); }

  // A list of calls as its two number lists, durations first.
  void times_fields(const CallTimes& times) {
    w_.field("duration_micros");
    w_.call_times(times, CallPart::Durations);
    w_.field("start_dt_micros");
    w_.call_times(times, CallPart::Starts);
  }

  void put(const TextList& texts) {
    w_.begin_list(texts.size());
    for (const std::string_view text : texts) {
      w_.item();
      w_.text(text);
    }
    w_.end_list();
  }

  void put(const std::vector<DateTime>& datetimes) {
    std::vector<int64_t> micros;
    micros.reserve(datetimes.size());
    for (const DateTime dt : datetimes) micros.push_back(datetime_to_micros(dt));
    w_.i64_list(micros);
  }

  template <typename T>
  void put(const std::vector<T>& list) {
    w_.begin_list(list.size());
    for (const T& element : list) {
      w_.item();
      put(element);
    }
    w_.end_list();
  }

  template <typename K, typename V, typename... Rest>
  void put(const std::unordered_map<K, V, Rest...>& map) {
    w_.begin_map(map.size());
    for (const auto& [key, value] : map) {
      w_.key(key);
      put(value);
    }
    w_.end_map();
  }

  // Written exactly as its map.
  void put(const Counted<std::string>& counted) {
    w_.begin_map(counted.size());
    counted.for_each([&](const std::string& text, uint64_t count) {
      w_.key(text);
      put(count);
    });
    w_.end_map();
  }

  void put(const Counted<int16_t>& counted) {
    w_.begin_map(counted.size());
    counted.for_each([&](int16_t code, uint64_t count) {
      w_.key(code);
      put(count);
    });
    w_.end_map();
  }

  // The entries as a list of (key, value) pairs, in the map's order.
  void put(const CChainStatsMap& call_chains) {
    w_.begin_list(call_chains.size());
    for (const auto& [key, value] : call_chains) {
      w_.item();
      w_.begin_pair();
      w_.item();
      put(key);
      w_.item();
      put(value);
      w_.end_pair();
    }
    w_.end_list();
  }

  void put(const Version& v) {
    w_.begin_record();
    field("major", v.major);
    field("minor", v.minor);
    w_.end_record();
  }

  void put(const OperationStats& s) {
    w_.begin_record();
    field("method", s.method);
    field("num_traces", s.num_traces);
    field("num_received_calls", s.num_received_calls);
    field("num_outbound_calls", s.num_outbound_calls);
    field("num_unknown_calls", s.num_unknown_calls);
    field("call_chain", s.call_chain);
    w_.end_record();
  }

  void put(const ProcOperStatsValue& v) {
    w_.begin_record();
    field("count", v.count);
    field("num_traces", v.num_traces);
    times_fields(v.times);
    field("num_not_http_ok", v.num_not_http_ok);
    field("num_with_error_logs", v.num_with_error_logs);
    field("http_not_ok_codes", v.http_not_ok_codes);
    field("error_logs", v.error_logs);
    w_.end_record();
  }

  void put(const CChainStatsKey& key) {
    w_.begin_record();
    field("call_chain", key.call_chain);
    field("caching_process", key.caching_process);
    field("is_leaf", key.is_leaf);
    w_.end_record();
  }

  void put(const Call& call) {
    w_.begin_record();
    field("process", call.process);
    field("method", call.method);
    field("call_direction", call.call_direction);
    w_.end_record();
  }

  void put(const CChainStatsValue& v) {
    w_.begin_record();
    field("count", v.count);
    field("depth", v.depth);
    times_fields(v.times);
    field("looped", v.looped);
    field("rooted", v.rooted);
    field("expect_root", v.expect_root.entries);
    field("cc_not_http_ok", v.cc_not_http_ok);
    field("cc_with_error_logs", v.cc_with_error_logs);
    field("http_not_ok", v.http_not_ok);
    field("error_logs", v.error_logs);
    w_.end_record();
  }

  void put(const ExpectedRoot& root) {
    w_.begin_record();
    field("proc_oper", root.proc_oper);
    field("count", root.count);
    w_.end_record();
  }

  W& w_;
};

}  // namespace vandrel
