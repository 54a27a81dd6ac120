// Reading one section of a run report's text in a test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utils/report.h"

namespace vandrel::testing_support {

// The lines of section `name` ("Summary", "Issues", "Ingest", "Analysis", "Details") of a run
// report's text (report.txt) joined by line feeds; "" when the report does not reach that
// section or the section is empty. (A line may hold line feeds of its own, as the Issues line
// of a trace without one root.)
inline std::string section_text(const std::string& text, std::string_view name) {
  // Every section ends with a blank line; the next header follows on the line after it.
  const std::string header = std::string(name) + "\n";
  size_t start = std::string::npos;
  if (text.starts_with(header)) {
    start = 0;
  } else if (const size_t at = text.find("\n\n\n" + header); at != std::string::npos) {
    start = at + 3;
  }
  if (start == std::string::npos) return "";
  const size_t from = start + header.size();
  if (text.compare(from, 2, "\n\n") == 0) return "";
  return text.substr(from, text.find("\n\n", from) - from);
}

// The same, split into lines.
inline std::vector<std::string> section_lines(const std::string& text, std::string_view name) {
  const std::string section = section_text(text, name);
  std::vector<std::string> lines;
  if (section.empty()) return lines;
  size_t pos = 0;
  for (;;) {
    const size_t end = section.find('\n', pos);
    lines.push_back(section.substr(pos, end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

// The same of a run report.
inline std::string section_text(const RunReport& report, std::string_view name) {
  return section_text(report.text(), name);
}
inline std::vector<std::string> section_lines(const RunReport& report, std::string_view name) {
  return section_lines(report.text(), name);
}

}  // namespace vandrel::testing_support
