// The zone-less local date-times of the program: conversion from and to microseconds since
// the epoch (UTC), with the process's time-zone offset, and their ISO 8601 text form.
#pragma once

#include <cstdint>
#include <string>

#include "utils/process_settings.h"

namespace vandrel {

// A zone-less calendar date-time in local time, held as microseconds since
// 1970-01-01T00:00:00 local time. Its years lie within -262144 ... 262143.
struct DateTime {
  int64_t local_micros = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Fatal error "Invalid time provided in micros: {}" outside the calendar range.
DateTime micros_to_datetime(int64_t micros);
int64_t datetime_to_micros(DateTime dt);

// ISO 8601 text: 2023-11-15T00:13:20.123 (fraction of 3 or 6 digits, none when whole).
std::string datetime_to_string(DateTime dt);
void append_datetime(std::string& out, DateTime dt);

}  // namespace vandrel
