// The CSV report of a statistics record: summary block, process table, process/operation
// table and call-chain table.
#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "stats/call_chain/key_order.h"
#include "stats/stats_rec.h"
#include "utils/datetime.h"
#include "utils/fatal.h"
#include "utils/quote.h"

namespace vandrel {
namespace {

// Values are matched to these columns by position alone, so the order has to follow the line that
// append_report_stats_line writes for a process.
constexpr const char* kProcessHeader =
    "Process; Num_received_calls; Num_outbound_calls; Num_unknown_calls; Perc_received_calls; "
    "Perc_outbound_calls; Perc_unknown_calls";
constexpr const char* kProcOperHeader =
    "Process/Oper; Count; Num_traces; Min_millis; Median_millis; Avg_millis; Max_millis; "
    "Percentage; Rate; Expect_duration; frac_not_http_ok; frac_error_logs";
constexpr const char* kCallChainRemark =
    "#The unique key of the next table is 'Call_Chain' (which includes full path and the "
    "leaf-marker). So the Process column contains duplicates";
constexpr const char* kCallChainHeader =
    "Call_chain; cc_hash; End_point; Process/operation; Is_leaf; Depth; Count; Looped; Revisit; "
    "Caching_proces; Min_millis; Median_millis; Avg_millis; Max_millis; Percentage; Rate; "
    "expect_duration; expect_contribution; frac_http_not_ok; frac_error_logs";

// Lines are written each followed by a line feed; the report drops the very last one, so
// lines end up joined by single line feeds. A separator line holds one line feed itself.
void separator(std::string& out) {
  out += "\n\n";
}

// An empty list gives "[]"; the values 1 and 2 give "[1, 2]".
template <typename T>
void append_int_list(std::string& out, const std::vector<T>& values) {
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{}"), values[i]);
  }
  out += ']';
}

void append_datetime_list(std::string& out, const std::vector<DateTime>& values) {
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    append_datetime(out, values[i]);
  }
  out += ']';
}

// min, wrapping-sum average truncated toward zero, max
template <typename T>
void append_min_avg_max(std::string& out, const std::vector<T>& values, const char* min_label,
                        const char* avg_label, const char* max_label) {
  // Summed unsigned, so that an overflow wraps instead of being undefined for a signed T.
  uint64_t sum = 0;
  for (T v : values) sum += static_cast<uint64_t>(v);
  // The sum goes back to T before the division, which keeps negative totals right: -3 and 0 sum to
  // 2^64 - 3, which is -3 again as int64_t, and the average is -1. The list must not be empty, or
  // this divides by zero and the minimum and maximum below have no element to read.
  const T avg = static_cast<T>(static_cast<T>(sum) / static_cast<T>(values.size()));
  fmt::format_to(std::back_inserter(out), "{}{}\n{}{}\n{}{}\n", min_label,
                 *std::min_element(values.begin(), values.end()), avg_label, avg, max_label,
                 *std::max_element(values.begin(), values.end()));
}

void append_root_call_stats(std::string& out, const TextList& root_calls) {
  // Counted per distinct root call; equal counts keep the order of first appearance.
  std::unordered_map<std::string_view, size_t> index;
  // index holds positions in this vector rather than the counts themselves, because the vector is
  // what remembers the order of first appearance.
  std::vector<std::pair<std::string_view, int32_t>> counts;
  for (const std::string_view r : root_calls) {
    // counts.size() is the position a new root call is about to take; for a known one try_emplace
    // changes nothing and returns its old position. Root calls a, b, b give (a, 1), (b, 2), and
    // the sort then puts b first.
    auto [it, inserted] = index.try_emplace(r, counts.size());
    if (inserted) counts.emplace_back(r, 0);
    auto& c = counts[it->second].second;
    // Incremented as unsigned, so that the largest int32_t wraps instead of overflowing.
    c = static_cast<int32_t>(static_cast<uint32_t>(c) + 1u);
  }
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  out += "root_call_stats:; [";
  for (size_t i = 0; i < counts.size(); ++i) {
    if (i > 0) out += ", ";
    out += '(';
    append_quoted(out, counts[i].first);
    fmt::format_to(std::back_inserter(out), ", {})", counts[i].second);
  }
  out += "]\n";
}

// Reads element 0 of each per-trace list, so the record must hold a trace. The run's counters and
// the minimum, average and maximum lines appear only in the block for several traces.
void append_single_trace_block(std::string& out, const StatsRec& rec) {
  out += "trace_id:; ";
  out += rec.trace_id[0];
  out += "\nroot_call:; ";
  out += rec.root_call[0];
  fmt::format_to(std::back_inserter(out), "\nnum_spans:; {}\nstart_dt; ", rec.num_spans[0]);
  append_datetime(out, rec.start_dt[0]);
  out += "\nend_dt:; ";
  append_datetime(out, rec.end_dt[0]);
  fmt::format_to(std::back_inserter(out), "\nduration_micros:; {}\ntime_to_respond_micros:; {}\n",
                 rec.duration_micros[0], rec.time_to_respond_micros[0]);
}

// The per-trace lists run in parallel: position i means the same trace in each, which lets a
// reader match ids, dates and durations across the lines.
void append_multi_trace_block(std::string& out, const StatsRec& rec) {
  const size_t n = rec.trace_id.size();
  out += "trace_ids:; [";
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += ", ";
    append_quoted(out, rec.trace_id[i]);
  }
  fmt::format_to(std::back_inserter(out), "]\nnum_traces:; {}\n", n);
  append_min_avg_max(out, rec.num_spans, "MIN(num_spans):; ", "AVG(num_spans):; ",
                     "MAX(num_spans):; ");
  append_root_call_stats(out, rec.root_call);
  out += "root_calls:; ";
  for (size_t i = 0; i < n; ++i) {
    // Pairs are set apart by a comma and three spaces, unlike the single space of the bracketed
    // lists.
    if (i > 0) out += ",   ";
    out += rec.trace_id[i];
    out += " -> ";
    out += rec.root_call[i];
  }
  fmt::format_to(std::back_inserter(out),
                 "\nnum_files:; {}\nnum_endpoints:; {}\nnum_incomplete_traces:; {}\n"
                 "init_num_unrooted_cc:; {}\nnum_fixes:; {}\nnum_unrooted_cc_after_fixes:; {}\n",
                 rec.num_files, rec.num_endpoints, rec.num_incomplete_traces,
                 rec.init_num_unrooted_cc, rec.num_fixes, rec.num_unrooted_cc_after_fixes);
  out += "start_dt; ";
  append_datetime_list(out, rec.start_dt);
  out += "\nend_dt:; ";
  append_datetime_list(out, rec.end_dt);
  out += '\n';
  append_min_avg_max(out, rec.duration_micros, "MIN(duration_micros):; ", "AVG(duration_micros):; ",
                     "MAX(duration_micros):; ");
  out += "duration_micros:; ";
  append_int_list(out, rec.duration_micros);
  out += '\n';
  append_min_avg_max(out, rec.time_to_respond_micros, "MIN(time_to_respond_micros):; ",
                     "AVG(time_to_respond):; ", "MAX(time_to_respond_micros):; ");
  out += "time_to_respond_micros:; ";
  append_int_list(out, rec.time_to_respond_micros);
  out += '\n';
}

// Processes in bytewise name order.
std::vector<const std::pair<const std::string, OperationStats>*> processes_by_name(
    const ProcessStatsMap& stats) {
  // Pointers to the map's own entries, to avoid copying the statistics; the map must not change
  // while the result is in use.
  std::vector<const std::pair<const std::string, OperationStats>*> processes;
  processes.reserve(stats.size());
  for (const auto& entry : stats) processes.push_back(&entry);
  // A hash map's iteration order is arbitrary, so without this sort the order of the report's
  // lines would be too.
  std::sort(processes.begin(), processes.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  return processes;
}

}  // namespace

// The part with the check for an empty record comes first, so the fatal error is raised before any
// text is appended. The first two parts end in a separator and the last one drops its final line
// feed, so they join without further glue.
void StatsRec::append_csv(std::string& out) const {
  append_csv_traces(out);
  append_csv_operations(out);
  append_csv_call_chains(out);
}

size_t StatsRec::csv_traces_size_hint() const {
  // Each trace: its quoted id, "id -> root call", two date-times and two durations.
  size_t size = 4096;
  for (size_t i = 0; i < trace_id.size() && i < root_call.size(); ++i) {
    // The id counts twice because the block for several traces writes it in two lists. An id of 32
    // bytes with a root call of 40 adds 2 * 32 + 40 + 100 = 204. This is only an estimate: a
    // longer text still makes the buffer grow.
    size += 2 * trace_id[i].size() + root_call[i].size() + 100;
  }
  return size;
}

void StatsRec::append_csv_traces(std::string& out) const {
  const size_t n = trace_id.size();
  // Has to precede the blocks below: without traces their averages would divide by zero.
  if (n == 0) fatal("No data in Stats");
  const double num_traces = static_cast<double>(n);

  if (n == 1) {
    append_single_trace_block(out, *this);
  } else {
    append_multi_trace_block(out, *this);
  }
  separator(out);

  out += kProcessHeader;
  out += '\n';
  for (const auto* p : processes_by_name(stats)) {
    p->second.append_report_stats_line(out, p->first, num_traces);
    out += '\n';
  }
  separator(out);
}

// Does not check for an empty record; append_csv_traces does that for the whole report.
void StatsRec::append_csv_operations(std::string& out) const {
  const double num_traces = static_cast<double>(trace_id.size());
  const auto processes = processes_by_name(stats);
  // Reused by each line of this table, but local to the call, so that parts made side by side do
  // not share it.
  FigureScratch scratch;
  out += kProcOperHeader;
  out += '\n';
  for (const auto* p : processes) {
    // Only the processes are sorted here; the operations of each come in the order their map
    // yields them.
    for (const auto& [operation, value] : p->second.method) {
      value.append_report_stats_line(out, p->first, operation, num_traces, num_files, scratch);
      out += '\n';
    }
  }
  separator(out);
}

namespace {

// A threshold, not a limit: the size is tested after a whole line, so a block can run over by part
// of a line.
constexpr size_t kCallChainBlockBytes = size_t{1} << 20;

// The call-chain table into `out`; `full(out)` is called whenever `out` holds a block's worth,
// and may move it away.
template <typename Full>
void append_call_chain_table(const StatsRec& rec, std::string& out, Full&& full) {
  // Rows are gathered from all processes first and then written in the order of their keys, so the
  // lines of one process need not stand together.
  const double num_traces = static_cast<double>(rec.trace_id.size());
  const auto processes = processes_by_name(rec.stats);
  FigureScratch scratch;
  out += kCallChainRemark;
  out += '\n';
  out += kCallChainHeader;
  out += '\n';
  struct Row {
    const std::string* process;
    const CChainStatsKey* key;
    const CChainStatsValue* value;
  };
  // Counted beforehand so that both vectors are allocated once.
  size_t num_rows = 0;
  for (const auto* p : processes) num_rows += p->second.call_chain.size();
  // rows[i] and keys[i] describe the same chain. The ordering sees only the keys and returns
  // positions, which then pick the rows, so the two must be filled in step.
  std::vector<Row> rows;
  std::vector<const CChainStatsKey*> keys;
  rows.reserve(num_rows);
  keys.reserve(num_rows);
  for (const auto* p : processes) {
    for (const auto& [key, value] : p->second.call_chain) {
      rows.push_back(Row{&p->first, &key, &value});
      keys.push_back(&key);
    }
  }
  // In key order; a run-wide record has hundreds of thousands of chains.
  for (const uint32_t at : stable_key_order(keys)) {
    const Row& row = rows[at];
    row.value->append_report_stats_line(out, *row.process, *row.key, rec.num_files, num_traces,
                                        scratch);
    out += '\n';
    // Called between lines only, so a block never splits one. The callback may leave the text
    // empty, and the next line then starts a new block.
    if (out.size() >= kCallChainBlockBytes) full(out);
  }
  separator(out);
  // There is always something to remove, even if the last row's block was just moved away, because
  // the separator has added two line feeds. A table ending in "row\n" becomes "row\n\n\n" and then
  // "row\n\n".
  out.pop_back();  // no line feed after the last line
}

}  // namespace

void StatsRec::append_csv_call_chains(std::string& out) const {
  // The callback does nothing, so the text simply keeps growing in one string; past the threshold
  // it is called after each line to no effect.
  append_call_chain_table(*this, out, [](std::string&) {});
}

void StatsRec::append_csv_call_chains(std::vector<std::string>& blocks) const {
  std::string block;
  const auto full = [&](std::string& out) {
    blocks.push_back(std::move(out));
    // A moved-from string has unspecified content, so it is replaced by a fresh one before writing
    // goes on.
    out = std::string();
    // The extra eighth, 131072 bytes, takes the line that crosses the threshold without another
    // allocation.
    out.reserve(kCallChainBlockBytes + kCallChainBlockBytes / 8);
  };
  append_call_chain_table(*this, block, full);
  // The remainder is never empty, as it holds at least what is left of the separator. Joined in
  // order, the blocks equal the text that the single-string version appends to an empty string.
  blocks.push_back(std::move(block));
}

}  // namespace vandrel
