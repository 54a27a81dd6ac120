/*
 * Puts the counters of a Leniency into words for the run report: report walks the counters in
 * enumeration order, skips those at zero and sends the sink one line for each other, with its text
 * taken from lenient_reading_text.
 */
#include "utils/lenient.h"

#include <fmt/format.h>

namespace vandrel {

std::string_view lenient_reading_text(LenientReading reading) {
  switch (reading) {
    case LenientReading::NoEnvelopeCounts:
      return "no `total`, `limit`, `offset` (or null)";
    case LenientReading::BareTrace:
      return "a bare trace object (`traceID`, `spans`, `processes`) instead of the envelope";
    case LenientReading::ProcessTagNotText:
      return "a process tag value that is not a text";
    case LenientReading::ProcessExtraMembers:
      return "a process with members other than `serviceName` and `tags`";
    case LenientReading::ProcessTagMalformed:
      return "a process tag element that is no object, or has no text `key`, or no `value`";
    case LenientReading::HttpStatusText:
      return "`http.status_code` as a text that is a JSON integer (`\"503\"`)";
    case LenientReading::HttpStatusNotInteger:
      return "`http.status_code` that is no integer at all (`\"abc\"`, `2.5`, `true`)";
    case LenientReading::KindOrLogFieldNotText:
      return "`span.kind`, or a log's `message` or `level`, not a text";
    case LenientReading::SpanWithoutReferences:
      return "a span without `references`";
    case LenientReading::SpanWithManyReferences:
      return "a span with two or more references";
  }
  // Reached only by a value that is no enumerator; report does not get here while kLenientReadings
  // equals the number of enumerators.
  return "";
}

void Leniency::report(ReportSink& sink) const {
  // The index doubles as the enumerator's value: counts_[1] at 3 gives "3 times a bare trace
  // object" and so on.
  for (size_t i = 0; i < kLenientReadings; ++i) {
    if (counts_[i] == 0) continue;
    sink.report(ReportSection::Issues,
                fmt::format("Lenient reading: {} times {}", counts_[i],
                            lenient_reading_text(static_cast<LenientReading>(i))));
  }
}

}  // namespace vandrel
