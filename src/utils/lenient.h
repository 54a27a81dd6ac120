// The lenient readings of Jaeger records that a run may allow (`--lenient`): which rule each
// one relaxes, whether the run allows them, and how often each was used, so that the run
// report can tell every relaxation that took place. The run owns one Leniency and lends it to
// the readers and builders that apply the readings.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "utils/report.h"

namespace vandrel {

enum class LenientReading {
  NoEnvelopeCounts,        // no total / limit / offset, or null
  BareTrace,               // a trace object without the envelope
  ProcessTagNotText,       // a process tag value that is not a text
  ProcessExtraMembers,     // a process with members other than serviceName and tags
  ProcessTagMalformed,     // a process tag element ignored
  HttpStatusText,          // http.status_code as a text of an integer
  HttpStatusNotInteger,    // http.status_code ignored
  KindOrLogFieldNotText,   // span.kind, a log's message or level, not a text
  SpanWithoutReferences,   // a span without references
  SpanWithManyReferences,  // a span with two or more references
};
inline constexpr size_t kLenientReadings = 10;

// The words of each reading in the run report ("Lenient reading: {n} times {what}").
std::string_view lenient_reading_text(LenientReading reading);

class Leniency {
 public:
  explicit Leniency(bool allowed) : allowed_(allowed) {}

  bool allowed() const { return allowed_; }
  void count(LenientReading reading, size_t times = 1) {
    counts_[static_cast<size_t>(reading)] += times;
  }
  size_t times(LenientReading reading) const { return counts_[static_cast<size_t>(reading)]; }
  // Adds the counts of `other` (the counts of a reader that had a leniency of its own).
  void add_counts(const Leniency& other) {
    for (size_t i = 0; i < kLenientReadings; ++i) counts_[i] += other.counts_[i];
  }

  // One Issues line per reading that was used, in the order of the enumeration.
  void report(ReportSink& sink) const;

 private:
  bool allowed_;
  std::array<size_t, kLenientReadings> counts_{};
};

// Whether `leniency` (nullptr: a strict reading) allows the lenient readings.
inline bool lenient(const Leniency* leniency) {
  return leniency != nullptr && leniency->allowed();
}

}  // namespace vandrel
