/*
 * Writes by length, so empty lines and NUL bytes pass through.
 */
#include "utils/console.h"

#include <cstdio>

namespace vandrel {

void print_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace vandrel
