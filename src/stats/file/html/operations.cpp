/*
 * Builds the operations table as one HTML string. The outer function sorts processes and then
 * their operations through pointers into the record, and row() unpacks each operation's times,
 * derives its figures and emits the cells. Each numeric cell carries both a text to read and a
 * value to sort by, which the page's script uses when a heading is clicked.
 */
#include "stats/file/html/operations.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "stats/file/html/escape.h"
#include "stats/file/html/histogram.h"
#include "stats/file/html/numbers.h"
#include "utils/rate.h"

namespace vandrel {
namespace {

// data-v holds the unrounded figure, so sorting is not affected by rounding. A missing figure
// leaves it empty, which the script ranks below every number. The title appears only where the
// shown text lost digits.
void number_cell(std::string& out, const std::string& shown, const std::string& exact) {
  out += "<td class=\"num\" data-v=\"";
  out += exact == "--" ? "" : exact;
  out += '"';
  if (exact != shown) out += " title=\"" + exact + "\"";
  out += '>';
  out += shown;
  out += "</td>";
}

void row(std::string& out, const std::string& process, const std::string& operation,
         const ProcOperStatsValue& v, int32_t num_files) {
  FigureScratch scratch;
  // Starts and durations are unpacked into separate lists, so the reordering of the starts for the
  // rate leaves the durations alone for the histogram further down.
  v.times.unpack(scratch.starts, scratch.durations);
  const std::vector<int64_t>& durations = scratch.durations;
  const DurationFigures f = duration_figures(durations);
  // (The start times are this row's own copy: the rate may reorder them.)
  const std::optional<double> rate = calc_rate_reordering(scratch.starts, num_files, scratch.gaps);
  const double not_ok = fraction(v.num_not_http_ok, v.count);
  const double errors = fraction(v.num_with_error_logs, v.count);
  out += "<tr><td><bdi>";
  append_escaped(out, process);
  out += '/';
  append_escaped(out, operation);
  out += "</bdi></td>";
  number_cell(out, std::to_string(v.count), std::to_string(v.count));
  number_cell(out, std::to_string(v.num_traces), std::to_string(v.num_traces));
  number_cell(out, exact_number(f.min), exact_number(f.min));
  number_cell(out, exact_number(f.median), exact_number(f.median));
  number_cell(out, short_number(f.avg), exact_number(f.avg));
  number_cell(out, exact_number(f.max), exact_number(f.max));
  number_cell(out, short_number(rate), exact_number(rate));
  number_cell(out, short_number(not_ok), exact_number(not_ok));
  number_cell(out, short_number(errors), exact_number(errors));
  out += "<td><details class=\"latency\"><summary>show</summary>";
  out += histogram_svg(log_histogram(durations), HistogramDetail::Compact);
  out += "</details></td></tr>\n";
}

}  // namespace

std::string operations_table_html(const StatsRec& rec) {
  // Pointers avoid copying names and statistics for the sort; they stay valid because the record
  // is not changed meanwhile.
  std::vector<std::pair<const std::string*, const OperationStats*>> processes;
  for (const auto& [name, stats] : rec.stats) processes.emplace_back(&name, &stats);
  // Compares the names pointed to, not the addresses, so the order of rows does not depend on how
  // the container iterates.
  std::sort(processes.begin(), processes.end(),
            [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::string out =
      "<table class=\"sortable\" id=\"operations-table\"><thead><tr>"
      "<th>Process/operation</th><th>Count</th><th>Traces</th><th>Min ms</th><th>Median "
      "ms</th><th>Avg ms</th><th>Max ms</th><th title=\"calls per second\">Rate /s</th>"
      "<th title=\"share of calls with a not-OK HTTP status\">Not-OK HTTP</th>"
      "<th title=\"share of calls with an error log\">Error logs</th><th>Latency</th>"
      "</tr></thead><tbody>\n";
  for (const auto& [name, stats] : processes) {
    std::vector<std::pair<const std::string*, const ProcOperStatsValue*>> operations;
    for (const auto& [op, value] : stats->method) operations.emplace_back(&op, &value);
    std::sort(operations.begin(), operations.end(),
              [](const auto& a, const auto& b) { return *a.first < *b.first; });
    // The number of files goes to every row, since the rate calculation needs it besides the start
    // times.
    for (const auto& [op, value] : operations) row(out, *name, *op, *value, rec.num_files);
  }
  out += "</tbody></table>";
  return out;
}

}  // namespace vandrel
