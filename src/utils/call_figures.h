// The columns that every statistics row of a list of calls shares, as the CSV reports print
// them: the duration figures, share and rate, and the failure fractions.
#pragma once

#include <cstdint>
#include <string>

#include "utils/call_times.h"
#include "utils/time_stats.h"

namespace vandrel {

// Appends "min; median; avg; max; share; rate; share × avg" (durations in milliseconds, a
// missing median or rate as "--"), each followed by "; ". Returns share × avg.
double append_duration_columns(std::string& out, const CallTimes& times, double share,
                               int32_t num_outliers, FigureScratch& scratch);

// Appends "not_ok ÷ count; with_error ÷ count".
void append_failure_columns(std::string& out, int32_t num_not_http_ok, int32_t num_with_error_logs,
                            uint64_t count);

}  // namespace vandrel
