#include "stats/operation_stats.h"

#include <fmt/format.h>

#include "stats/span_facts.h"
#include "utils/comma_float.h"

namespace vandrel {

void OperationStats::update(uint32_t idx, const Span& span, const Trace& trace,
                            const std::vector<std::string>& caching_processes,
                            std::string_view root_call) {
  (void)span;  // callers pass trace.spans.items[idx]; the facts are read from the trace
  thread_local TraceSpanFacts facts;
  facts.build_for_path(trace.spans, idx, caching_processes);
  facts.add_span(*this, trace.spans, idx, root_call);
}

std::string OperationStats::report_stats_line(std::string_view process,
                                              double num_traces_of_record) const {
  std::string out;
  out += process;
  fmt::format_to(std::back_inserter(out), "; {}; {}; {}; ", num_received_calls, num_outbound_calls,
                 num_unknown_calls);
  append_float(out, static_cast<double>(num_received_calls) / num_traces_of_record);
  out += "; ";
  append_float(out, static_cast<double>(num_outbound_calls) / num_traces_of_record);
  out += "; ";
  append_float(out, static_cast<double>(num_unknown_calls) / num_traces_of_record);
  return out;
}

std::string caching_process_label(const CallChain& chain,
                                  const std::vector<std::string>& caching_processes) {
  std::string label;
  if (caching_processes.empty()) return label;
  for (const Call& call : chain) {
    const std::string& m = call.method;
    if (m == "GET" || m == "POST" || m == "HEAD" || m == "QUERY") continue;
    for (const std::string& c : caching_processes) {
      if (c == call.process) {
        label += label.empty() ? " [" : ", ";
        label += call.process;
        break;
      }
    }
  }
  if (!label.empty()) label += ']';
  return label;
}

}  // namespace vandrel
