// The process-wide state, all in one place: the two values the command line sets once, before
// the analysis starts, and that every part of the run only reads afterwards (from any thread);
// and the mappings of the input files being read, which the handler of SIGBUS that main
// installs must find without an owner to ask (mapped_regions.h). Nothing else in the program
// is process-wide and mutable.
#pragma once

#include <cstdint>

#include "utils/mapped_regions.h"

namespace vandrel {

// Offset of local time from UTC, in minutes (wrapping when turned into microseconds); the
// date-times of the program are local times.
void set_tz_offset_minutes(int64_t minutes);
int64_t tz_offset_micros();

// Whether numbers in the CSV reports have a decimal comma.
void set_comma_float(bool flag);
bool comma_float();

// The mappings of the input files being read: each mapping registers itself while it lives.
MappedRegions& mapped_input_regions();
// Installs the handler of SIGBUS that keeps a read of a truncated mapped file from ending the
// process (mapped_regions.h); once, before the analysis. Without it such a read ends the
// process with the signal.
void install_mapped_input_fault_handler();

}  // namespace vandrel
