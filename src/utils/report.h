// The run report: noteworthy lines of one run, grouped in five sections, written at the end
// of a run to "report.txt". Summary lines are echoed on standard output at once.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vandrel {

enum class ReportSection { Summary = 0, Issues = 1, Ingest = 2, Analysis = 3, Details = 4 };

// Adds one line to a section (Summary lines are printed on standard output first).
void report(ReportSection section, std::string line);

// Writes the whole report to `path` and empties the store.
void write_report(const std::string& path);

// The report text as `write_report` would write it (without emptying the store).
std::string report_text();

// Empties the store without writing it (tests).
void clear_report();

// Lines held back to be added to the report later, in their order. While a capture is
// active (`begin_capture`), lines of every section but Summary go into it instead of the
// store; `replay` adds them to the store as if reported at that moment.
struct ReportCapture {
  std::vector<std::pair<ReportSection, std::string>> lines;
};
void begin_capture(ReportCapture* capture);
void end_capture();
void replay(ReportCapture&& capture);

}  // namespace vandrel
