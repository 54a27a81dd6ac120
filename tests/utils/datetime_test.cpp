/*
 * Checks the conversion between microseconds since 1970 and calendar datetimes, along with their
 * text form. The time zone offset is process-wide state, so a guard sets it for a scope and puts
 * the old one back. One direction adds the offset and the other takes it off, so a round trip
 * needs the same offset during both calls.
 */
#include "utils/datetime.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/settings.h"
#include "utils/fatal.h"

namespace vandrel {
namespace {

using OffsetGuard = testing_support::ScopedTzOffset;

TEST(DateTime, TextFormsWithOffsets) {
  struct Case {
    int64_t offset_minutes;
    int64_t micros;
    const char* text;
  };
  // The fraction is left out when zero, has three digits for whole milliseconds (2'000 gives .002)
  // and six otherwise (1'500 gives .001500).
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00"},
      {120, 0, "1970-01-01T02:00:00"},
      {-60, 0, "1969-12-31T23:00:00"},
      {0, -1, "1969-12-31T23:59:59.999999"},
      {120, 1'700'000'000'123'000, "2023-11-15T00:13:20.123"},
      {0, 1'500, "1970-01-01T00:00:00.001500"},
      {0, 2'000, "1970-01-01T00:00:00.002"},
      {0, 951'782'400'000'000, "2000-02-29T00:00:00"},
      {0, 253'402'300'800'000'000, "+10000-01-01T00:00:00"},
      {0, -62'167'219'200'000'001, "-0001-12-31T23:59:59.999999"},
  };
  for (const auto& c : cases) {
    const OffsetGuard guard(c.offset_minutes);
    EXPECT_EQ(datetime_to_string(micros_to_datetime(c.micros)), c.text) << c.micros;
  }
}

TEST(DateTime, RoundTripOverTheWholeRange) {
  const int64_t min_micros = -8'334'632'851'200'000'000;  // -262144-01-01T00:00:00
  const int64_t max_micros = 8'210'298'412'799'999'999;   // +262143-12-31T23:59:59.999999
  // The limits are moved inward by one day because the offset counts towards the range: 845
  // minutes are 50'700'000'000 microseconds, which would push max_micros itself out of the
  // calendar.
  const int64_t values[] = {0,
                            -1,
                            1,
                            1'700'000'000'123'456,
                            min_micros + 86'400'000'000,
                            max_micros - 86'400'000'000,
                            -86'400'000'000,
                            123'456'789};
  for (int64_t offset : {0, 120, -60, 845}) {
    const OffsetGuard guard(offset);
    for (int64_t v : values) EXPECT_EQ(datetime_to_micros(micros_to_datetime(v)), v) << v;
  }
  const OffsetGuard guard(0);
  EXPECT_EQ(datetime_to_string(micros_to_datetime(min_micros)), "-262144-01-01T00:00:00");
  EXPECT_EQ(datetime_to_string(micros_to_datetime(max_micros)), "+262143-12-31T23:59:59.999999");
}

TEST(DateTime, OutsideTheCalendarIsFatal) {
  const OffsetGuard guard(0);
  try {
    micros_to_datetime(std::numeric_limits<int64_t>::max());
    FAIL() << "expected a fatal error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Invalid time provided in micros: 9223372036854775807");
  }
  // One microsecond beyond either end of the range is already refused.
  EXPECT_THROW(micros_to_datetime(-8'334'632'851'200'000'001), FatalError);
  EXPECT_THROW(micros_to_datetime(8'210'298'412'800'000'000), FatalError);
}

TEST(DateTime, OffsetIsAddedBeforeTheRangeCheck) {
  const OffsetGuard guard(60);
  try {
    // Sixty minutes add 3'600'000'000, which passes the largest int64 by 3'599'000'000; the
    // message shows the sum, not the argument.
    micros_to_datetime(std::numeric_limits<int64_t>::max() - 1'000'000);
    FAIL() << "expected a fatal error";
  } catch (const FatalError& e) {
    // The sum wraps around in 64-bit arithmetic.
    EXPECT_STREQ(e.what(), "Invalid time provided in micros: -9223372033255775809");
  }
}

}  // namespace
}  // namespace vandrel
