/*
 * Compacts the list in place in one pass: a hash set of the ids met so far decides which traces
 * stay, and the kept ones slide forward in read order over the removed ones.
 */
#include "analysis/remove_duplicates.h"

#include <fmt/format.h>

#include <string_view>
#include <unordered_set>

#include "utils/quote.h"
#include "utils/report.h"

namespace vandrel {

std::vector<Trace> remove_duplicate_traces(std::vector<Trace> traces) {
  const size_t before = traces.size();
  std::unordered_set<std::string> seen;
  seen.reserve(traces.size());
  std::string removed_ids = "[";
  size_t num_removed = 0;
  size_t kept = 0;
  for (size_t i = 0; i < traces.size(); ++i) {
    if (seen.insert(traces[i].trace_id).second) {
      // Skips moving a trace onto itself; with ids A, A, B the last moves from index 2 to slot 1.
      if (kept != i) traces[kept] = std::move(traces[i]);
      ++kept;
    } else {
      if (num_removed > 0) removed_ids += ", ";
      append_quoted(removed_ids, traces[i].trace_id);
      ++num_removed;
    }
  }
  traces.resize(kept);
  removed_ids += "]";
  report(ReportSection::Summary,
         fmt::format("Removed {}:  So list of {} traces reduced to {}", num_removed, before, kept));
  report(ReportSection::Details, "Removed duplicates: " + removed_ids);
  return traces;
}

}  // namespace vandrel
