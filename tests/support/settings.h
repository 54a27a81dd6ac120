// The program's two process-wide number settings, set for the length of a test and put back
// as they were when it ends, so that no test depends on what another left behind.
#pragma once

#include <cstdint>

#include "utils/comma_float.h"
#include "utils/datetime.h"

namespace vandrel::testing_support {

class ScopedTzOffset {
 public:
  explicit ScopedTzOffset(int64_t minutes) : saved_micros_(tz_offset_micros()) {
    set_tz_offset_minutes(minutes);
  }
  ~ScopedTzOffset() { set_tz_offset_minutes(saved_micros_ / 60'000'000); }
  ScopedTzOffset(const ScopedTzOffset&) = delete;
  ScopedTzOffset& operator=(const ScopedTzOffset&) = delete;

 private:
  int64_t saved_micros_;
};

class ScopedCommaFloat {
 public:
  explicit ScopedCommaFloat(bool comma) : saved_(comma_float()) { set_comma_float(comma); }
  ~ScopedCommaFloat() { set_comma_float(saved_); }
  ScopedCommaFloat(const ScopedCommaFloat&) = delete;
  ScopedCommaFloat& operator=(const ScopedCommaFloat&) = delete;

 private:
  bool saved_;
};

}  // namespace vandrel::testing_support
