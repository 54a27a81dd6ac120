/*
 * Builds the page's summary as one HTML definition list from the record's totals. The figures pass
 * through item, which appends a labelled entry with an optional note to a single growing string.
 * The time range and the caching processes appear only when the record has them. Folder and
 * process names are escaped before they reach item.
 */
#include "stats/file/html/summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "stats/file/html/escape.h"
#include "utils/comma_float.h"
#include "utils/datetime.h"

namespace vandrel {
namespace {

// The value and the note go into the markup as they are, so a caller passing free text has to
// escape it first.
void item(std::string& out, const char* name, const char* label, const std::string& value_html,
          const std::string& note = "") {
  out += fmt::format("<div class=\"{}\"><dt>{}</dt><dd data-figure=\"{}\">{}</dd>", name, label,
                     name, value_html);
  if (!note.empty()) out += "<dd class=\"note\">" + note + "</dd>";
  out += "</div>";
}

std::string utc_offset() {
  const int64_t minutes = tz_offset_micros() / 60'000'000;
  // The sign is printed separately, so hours and minutes come from the absolute value: -210
  // minutes gives 3 and 30, hence UTC-03:30.
  const int64_t a = std::llabs(minutes);
  return fmt::format("UTC{}{:02}:{:02}", minutes < 0 ? '-' : '+', a / 60, a % 60);
}

}  // namespace

std::string summary_html(const StatsRec& rec, const std::string& folder) {
  const uint64_t num_traces = rec.trace_id.size();
  std::string out = "<dl class=\"summary\">";
  item(out, "folder", "Input folder", "<bdi>" + escaped(folder) + "</bdi>");
  item(out, "files", "Files", std::to_string(rec.num_files));
  item(out, "traces", "Traces", std::to_string(num_traces));
  item(out, "endpoints", "End-points", std::to_string(rec.num_endpoints));
  // Without traces the divisor becomes 1, which avoids 0/0 in the share. With 3 of 8 traces
  // incomplete the note says 37.5%.
  item(out, "incomplete", "Incomplete traces", std::to_string(rec.num_incomplete_traces),
       format_one_decimal(100.0 * static_cast<double>(rec.num_incomplete_traces) /
                          static_cast<double>(std::max<uint64_t>(num_traces, 1))) +
           "% of the traces");
  item(out, "call-chains", "Call chains", std::to_string(rec.num_call_chains),
       fmt::format("{} unrooted before the repair", rec.init_num_unrooted_cc));
  item(out, "repaired", "Repaired chains", std::to_string(rec.num_fixes),
       fmt::format("{} still unrooted", rec.num_unrooted_cc_after_fixes));
  // For an empty list min_element returns end(), which must not be dereferenced. end_dt has to be
  // filled whenever start_dt is, since its maximum is read here too.
  if (!rec.start_dt.empty()) {
    const auto first = std::min_element(
        rec.start_dt.begin(), rec.start_dt.end(),
        [](const DateTime& a, const DateTime& b) { return a.local_micros < b.local_micros; });
    const auto last = std::max_element(
        rec.end_dt.begin(), rec.end_dt.end(),
        [](const DateTime& a, const DateTime& b) { return a.local_micros < b.local_micros; });
    item(out, "time-range", "Time range",
         "<time>" + datetime_to_string(*first) + "</time> to <time>" + datetime_to_string(*last) +
             "</time>",
         "local time, " + utc_offset());
  }
  if (!rec.caching_processes.empty()) {
    std::string names;
    for (const std::string& p : rec.caching_processes) {
      if (!names.empty()) names += ", ";
      names += "<bdi>" + escaped(p) + "</bdi>";
    }
    item(out, "caching", "Caching services", names);
  }
  out += "</dl>";
  return out;
}

}  // namespace vandrel
