// Facts of a run that the statistics record does not hold, gathered by the statistics
// pipeline for the HTML page: the analysed folder and, per end-point, its traces and repairs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandrel {

struct EndPointFacts {
  std::string key;  // the end-point key: its root call with "/", "\", ";" and ":" as "_"
  uint64_t num_traces = 0;
  uint64_t num_incomplete = 0;
  uint64_t num_fixes = 0;  // chains repaired in the end-point's own record
};

struct HtmlRunFacts {
  std::string folder;  // the analysed folder (absolute, canonical)
  std::vector<EndPointFacts> endpoints;
};

}  // namespace vandrel
