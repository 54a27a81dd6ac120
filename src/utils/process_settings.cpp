/*
 * Holds two independent process-wide values in atomics; relaxed order is enough because neither
 * announces that other data is ready.
 */
#include "utils/process_settings.h"

#include <atomic>

namespace vandrel {
namespace {

// Read for every number and date-time written: atomics, not locks.
std::atomic<int64_t> g_tz_offset_micros{0};
std::atomic<bool> g_comma_float{false};

}  // namespace

void set_tz_offset_minutes(int64_t minutes) {
  // Multiplied unsigned, since signed overflow would be undefined; negative offsets survive the
  // round trip: -60 gives -3,600,000,000.
  g_tz_offset_micros.store(static_cast<int64_t>(static_cast<uint64_t>(minutes) * 60'000'000ULL),
                           std::memory_order_relaxed);
}

int64_t tz_offset_micros() {
  return g_tz_offset_micros.load(std::memory_order_relaxed);
}

void set_comma_float(bool flag) {
  g_comma_float.store(flag, std::memory_order_relaxed);
}

bool comma_float() {
  return g_comma_float.load(std::memory_order_relaxed);
}

}  // namespace vandrel
