// A processed trace ready for the statistics (with the base name of its text file), and
// the run-level values every statistics record starts from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "processed/trace.h"

namespace vandrel {

struct TraceExt {
  Trace trace;
  std::string base_name;
};

struct StatsRecParams {
  std::vector<std::string> caching_processes;
  uint64_t num_endpoints = 0;
  uint64_t num_incomplete_traces = 0;
  uint64_t init_num_unrooted_cc = 0;
  uint64_t num_fixes = 0;
  uint64_t num_unrooted_cc_after_fixes = 0;
  int32_t num_files = 0;
};

}  // namespace vandrel
