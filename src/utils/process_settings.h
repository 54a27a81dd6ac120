// The process-wide settings, all in one place: the two values the command line sets once,
// before the analysis starts, and that every part of the run only reads afterwards (from any
// thread). Nothing else in the program is process-wide and mutable.
#pragma once

#include <cstdint>

namespace vandrel {

// Offset of local time from UTC, in minutes (wrapping when turned into microseconds); the
// date-times of the program are local times.
void set_tz_offset_minutes(int64_t minutes);
int64_t tz_offset_micros();

// Whether numbers in the CSV reports have a decimal comma.
void set_comma_float(bool flag);
bool comma_float();

}  // namespace vandrel
