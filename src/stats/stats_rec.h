// The statistics record of one analysis: per-trace facts, the run's counters and the
// statistics per process; its CSV report text.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "stats/operation_stats.h"
#include "utils/datetime.h"
#include "utils/text_list.h"

namespace vandrel {

struct Version {
  uint16_t major = 0;
  uint16_t minor = 2;
};

// The counters of a record: set by the statistics pipeline before the record is written.
struct RecordCounts {
  int32_t num_files = 0;
  uint64_t num_endpoints = 0;
  uint64_t num_incomplete_traces = 0;
  uint64_t num_call_chains = 0;
  uint64_t init_num_unrooted_cc = 0;
  uint64_t num_fixes = 0;
  uint64_t num_unrooted_cc_after_fixes = 0;
};

// (The counters come first in memory; the reports list every field in their own order.)
struct StatsRec : RecordCounts {
  Version version;
  TextList trace_id;
  TextList root_call;
  std::vector<uint64_t> num_spans;
  std::vector<DateTime> start_dt;
  std::vector<DateTime> end_dt;
  std::vector<int64_t> duration_micros;
  std::vector<int64_t> time_to_respond_micros;
  std::vector<std::string> caching_processes;
  ProcessStatsMap stats;

  StatsRec() = default;
  explicit StatsRec(std::vector<std::string> caching_processes)
      : caching_processes(std::move(caching_processes)) {}

  void set_counts(const RecordCounts& counts) { static_cast<RecordCounts&>(*this) = counts; }
  // (number of call-chain entries, number of them not rooted)
  std::pair<uint64_t, uint64_t> count_call_chains() const;
  // Appends the CSV report; fatal error "No data in Stats" without traces.
  void append_csv(std::string& out) const;
  // The report in three parts that may be made side by side: the trace block and the
  // process table (with the fatal error above), the process/operation table, the call-chain
  // table.
  void append_csv_traces(std::string& out) const;
  // About the size of the first part, for sizing its buffer once.
  size_t csv_traces_size_hint() const;
  void append_csv_operations(std::string& out) const;
  void append_csv_call_chains(std::string& out) const;
  // The same in blocks of about 1 MiB appended to `blocks` (a run-wide table has hundreds of
  // megabytes: no doubling buffer, and blocks can go once written).
  void append_csv_call_chains(std::vector<std::string>& blocks) const;
};

}  // namespace vandrel
