/*
 * Formats a process's row as its name, three call counters and the same counters per trace,
 * separated by semicolons.
 */
#include "stats/operation_stats.h"

#include <fmt/format.h>

#include "utils/comma_float.h"

namespace vandrel {

void OperationStats::append_report_stats_line(std::string& out, std::string_view process,
                                              double num_traces_of_record) const {
  out += process;
  fmt::format_to(std::back_inserter(out), "; {}; {}; {}; ", num_received_calls, num_outbound_calls,
                 num_unknown_calls);
  // The divisor is the caller's figure, not this struct's num_traces. Dividing as double keeps
  // fractions: 3 calls over 2 traces give 1.5.
  append_float(out, static_cast<double>(num_received_calls) / num_traces_of_record);
  out += "; ";
  append_float(out, static_cast<double>(num_outbound_calls) / num_traces_of_record);
  out += "; ";
  append_float(out, static_cast<double>(num_unknown_calls) / num_traces_of_record);
}

}  // namespace vandrel
