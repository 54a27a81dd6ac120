// Console output of the program: progress and notices go to standard output, one line at a
// time, through the same stream as the Summary lines of the run report.
#pragma once

#include <string_view>

namespace vandrel {

// Writes the line and a line feed to standard output.
void print_line(std::string_view line);

}  // namespace vandrel
