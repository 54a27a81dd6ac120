// The run report: noteworthy lines of one run, grouped in five sections, written at the end
// of a run to "report.txt". Summary lines are echoed on standard output at once.
#pragma once

#include <string>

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

}  // namespace vandrel
