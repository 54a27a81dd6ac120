/*
 * Shifts UTC microseconds by the process's offset to local time and back, and splits local time
 * into calendar fields for its text. Days are counted in 400-year eras of years that begin in
 * March, which puts the leap day last.
 */
#include "utils/datetime.h"

#include <fmt/format.h>

#include "utils/decimal_text.h"
#include "utils/fatal.h"

namespace vandrel {
namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Rounds down where C++ division rounds toward zero: one microsecond before the epoch falls on day
// -1, not day 0.
constexpr int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (64-bit throughout).
constexpr int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // January and February count to the year before.
  y -= m <= 2;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  // Days since 1 March: 1 March gives 0, 1 April (153 + 2) / 5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days; the last term makes 1970-01-01 come out as 0.
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month;
  int day;
};

constexpr Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes out the leap days so that 365 divides evenly. On an era's last day, 146096 - 100 + 4 - 1
  // = 145999 gives year 399; without the final term it would be 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Civil{y + (m <= 2), m, d};
}

constexpr int64_t kMinDay = days_from_civil(-262144, 1, 1);
constexpr int64_t kMaxDay = days_from_civil(262143, 12, 31);

}  // namespace

DateTime micros_to_datetime(int64_t micros) {
  // Added as unsigned, since signed overflow is undefined; the range check then applies to the
  // shifted value, which is also the one reported.
  const int64_t t = static_cast<int64_t>(static_cast<uint64_t>(micros) +
                                         static_cast<uint64_t>(tz_offset_micros()));
  const int64_t day = floor_div(t, kMicrosPerDay);
  if (day < kMinDay || day > kMaxDay) fatal(fmt::format("Invalid time provided in micros: {}", t));
  return DateTime{t};
}

int64_t datetime_to_micros(DateTime dt) {
  return static_cast<int64_t>(static_cast<uint64_t>(dt.local_micros) -
                              static_cast<uint64_t>(tz_offset_micros()));
}

void append_datetime(std::string& out, DateTime dt) {
  const int64_t day = floor_div(dt.local_micros, kMicrosPerDay);
  // Stays within 0 and one day also before 1970: -1 gives 23:59:59.999999 on the previous day.
  const int64_t micros_of_day = dt.local_micros - day * kMicrosPerDay;
  const Civil c = civil_from_days(day);
  const int64_t secs = micros_of_day / kMicrosPerSecond;
  const int64_t sub = micros_of_day % kMicrosPerSecond;
  // (The digits are written directly: the CSV reports write two date-times per trace.)
  char buf[64];
  char* p = buf;
  if (c.year < 0 || c.year > 9999) *p++ = c.year < 0 ? '-' : '+';
  const auto year = static_cast<uint64_t>(c.year < 0 ? -c.year : c.year);
  // Year 5 becomes "0005"; years beyond four digits are written in full after their sign.
  p = year <= 9999 ? write_fixed_width(p, static_cast<uint32_t>(year), 4) : write_decimal(p, year);
  // Each write touches eight bytes whatever the width, so fields must go from left to right, each
  // overwriting the spill of the one before.
  const auto two_digits = [&p](char separator, int64_t v) {
    *p++ = separator;
    p = write_fixed_width(p, static_cast<uint32_t>(v), 2);
  };
  two_digits('-', c.month);
  two_digits('-', c.day);
  two_digits('T', secs / 3600);
  two_digits(':', (secs / 60) % 60);
  two_digits(':', secs % 60);
  if (sub != 0) {
    *p++ = '.';
    // 123000 is written as "123", 5 as "000005".
    p = sub % 1000 == 0 ? write_fixed_width(p, static_cast<uint32_t>(sub / 1000), 3)
                        : write_fixed_width(p, static_cast<uint32_t>(sub), 6);
  }
  out.append(buf, p);
}

std::string datetime_to_string(DateTime dt) {
  std::string out;
  append_datetime(out, dt);
  return out;
}

}  // namespace vandrel
