// The walk over the dump form shared by both dump formats: records field by field in their
// fixed order, lists, maps and pairs. A writer W supplies the primitives:
//   begin_record() / field(name) / end_record()
//   begin_list(n) / item() / end_list()      begin_pair() / item() / end_pair()
//   begin_map(n) / text_key(s) / code_key(c) / end_map()
//   u16 i32 u64 boolean text direction       i64_list u64_list text_list
// so both formats write exactly the same tree in exactly the same order.
#pragma once

#include <vector>

#include "stats/file/operation_stats_json.h"
#include "utils/datetime.h"

namespace vandrel::dump_tree {

template <typename W>
void write_code_counts(W& w, const Counted<int16_t>& counted) {
  w.begin_map(counted.counts.size());
  for (const auto& [code, count] : counted.counts) {
    w.code_key(code);
    w.u64(count);
  }
  w.end_map();
}

template <typename W>
void write_text_counts(W& w, const Counted<std::string>& counted) {
  w.begin_map(counted.counts.size());
  for (const auto& [text, count] : counted.counts) {
    w.text_key(text);
    w.u64(count);
  }
  w.end_map();
}

template <typename W>
void write_proc_oper(W& w, const ProcOperStatsValue& v) {
  w.begin_record();
  w.field("count");
  w.u64(v.count);
  w.field("num_traces");
  w.u64(v.num_traces);
  w.field("duration_micros");
  w.i64_list(v.duration_micros);
  w.field("start_dt_micros");
  w.i64_list(v.start_dt_micros);
  w.field("num_not_http_ok");
  w.i32(v.num_not_http_ok);
  w.field("num_with_error_logs");
  w.i32(v.num_with_error_logs);
  w.field("http_not_ok_codes");
  write_code_counts(w, v.http_not_ok_codes);
  w.field("error_logs");
  write_text_counts(w, v.error_logs);
  w.end_record();
}

template <typename W>
void write_call(W& w, const Call& call) {
  w.begin_record();
  w.field("process");
  w.text(call.process);
  w.field("method");
  w.text(call.method);
  w.field("call_direction");
  w.direction(call.call_direction);
  w.end_record();
}

template <typename W>
void write_key(W& w, const CChainStatsKey& key) {
  w.begin_record();
  w.field("call_chain");
  w.begin_list(key.call_chain.size());
  for (const Call& call : key.call_chain) {
    w.item();
    write_call(w, call);
  }
  w.end_list();
  w.field("caching_process");
  w.text(key.caching_process);
  w.field("is_leaf");
  w.boolean(key.is_leaf);
  w.end_record();
}

template <typename W>
void write_cchain_value(W& w, const CChainStatsValue& v) {
  w.begin_record();
  w.field("count");
  w.u64(v.count);
  w.field("depth");
  w.u64(v.depth);
  w.field("duration_micros");
  w.i64_list(v.duration_micros);
  w.field("start_dt_micros");
  w.i64_list(v.start_dt_micros);
  w.field("looped");
  w.text_list(v.looped);
  w.field("rooted");
  w.boolean(v.rooted);
  w.field("expect_root");
  w.begin_list(v.expect_root.entries.size());
  for (const ExpectedRoot& root : v.expect_root.entries) {
    w.item();
    w.begin_record();
    w.field("proc_oper");
    w.text(root.proc_oper);
    w.field("count");
    w.u64(root.count);
    w.end_record();
  }
  w.end_list();
  w.field("cc_not_http_ok");
  w.i32(v.cc_not_http_ok);
  w.field("cc_with_error_logs");
  w.i32(v.cc_with_error_logs);
  w.field("http_not_ok");
  write_code_counts(w, v.http_not_ok);
  w.field("error_logs");
  write_text_counts(w, v.error_logs);
  w.end_record();
}

// Works on OperationStatsJson (call chains as a list of pairs) and on OperationStats (call
// chains as a map): both iterate as (key, value) pairs in the same order.
template <typename W, typename Stats>
void write_operation_stats(W& w, const Stats& s) {
  w.begin_record();
  w.field("method");
  w.begin_map(s.method.size());
  for (const auto& [name, value] : s.method) {
    w.text_key(name);
    write_proc_oper(w, value);
  }
  w.end_map();
  w.field("num_traces");
  w.u64(s.num_traces);
  w.field("num_received_calls");
  w.u64(s.num_received_calls);
  w.field("num_outbound_calls");
  w.u64(s.num_outbound_calls);
  w.field("num_unknown_calls");
  w.u64(s.num_unknown_calls);
  w.field("call_chain");
  w.begin_list(s.call_chain.size());
  for (const auto& [key, value] : s.call_chain) {
    w.item();
    w.begin_pair();
    w.item();
    write_key(w, key);
    w.item();
    write_cchain_value(w, value);
    w.end_pair();
  }
  w.end_list();
  w.end_record();
}

inline const std::vector<int64_t>& micros_list(const std::vector<int64_t>& micros) {
  return micros;
}

inline std::vector<int64_t> micros_list(const std::vector<DateTime>& datetimes) {
  std::vector<int64_t> micros;
  micros.reserve(datetimes.size());
  for (const DateTime& dt : datetimes) micros.push_back(datetime_to_micros(dt));
  return micros;
}

// Works on StatsRecJson and, without building the dump form first, on StatsRec.
template <typename W, typename Rec>
void write_stats_rec(W& w, const Rec& rec) {
  w.begin_record();
  w.field("version");
  w.begin_record();
  w.field("major");
  w.u16(rec.version.major);
  w.field("minor");
  w.u16(rec.version.minor);
  w.end_record();
  w.field("trace_id");
  w.text_list(rec.trace_id);
  w.field("root_call");
  w.text_list(rec.root_call);
  w.field("num_spans");
  w.u64_list(rec.num_spans);
  w.field("num_files");
  w.i32(rec.num_files);
  w.field("num_endpoints");
  w.u64(rec.num_endpoints);
  w.field("num_incomplete_traces");
  w.u64(rec.num_incomplete_traces);
  w.field("num_call_chains");
  w.u64(rec.num_call_chains);
  w.field("init_num_unrooted_cc");
  w.u64(rec.init_num_unrooted_cc);
  w.field("num_fixes");
  w.u64(rec.num_fixes);
  w.field("num_unrooted_cc_after_fixes");
  w.u64(rec.num_unrooted_cc_after_fixes);
  w.field("start_dt");
  w.i64_list(micros_list(rec.start_dt));
  w.field("end_dt");
  w.i64_list(micros_list(rec.end_dt));
  w.field("duration_micros");
  w.i64_list(rec.duration_micros);
  w.field("time_to_respond_micros");
  w.i64_list(rec.time_to_respond_micros);
  w.field("caching_processes");
  w.text_list(rec.caching_processes);
  w.field("stats");
  w.begin_map(rec.stats.size());
  for (const auto& [process, stats] : rec.stats) {
    w.text_key(process);
    write_operation_stats(w, stats);
  }
  w.end_map();
  w.end_record();
}

}  // namespace vandrel::dump_tree
