// Reading one section of a run report's text in a test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utils/report.h"

namespace vandrel::testing_support {

// The lines of section `name` ("Summary", "Issues", "Ingest", "Analysis", "Details") joined
// by line feeds; "" when the report does not reach that section or the section is empty.
// (A line may hold line feeds of its own, as the Issues line of a trace without one root.)
inline std::string section_text(const RunReport& report, std::string_view name) {
  const std::string text = report.text();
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
inline std::vector<std::string> section_lines(const RunReport& report, std::string_view name) {
  const std::string text = section_text(report, name);
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t pos = 0;
  for (;;) {
    const size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

}  // namespace vandrel::testing_support
