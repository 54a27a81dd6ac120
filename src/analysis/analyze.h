// The analysis driver: reads every item of the input and builds its trace, removes
// duplicates, writes the per-trace text files on request and hands the traces to the
// statistics pipeline.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "utils/report.h"

namespace vandrel {

// What a run is asked to do (the command line's values).
struct RunOptions {
  std::string input;
  std::vector<std::string> caching_processes;
  std::string call_chain_folder;
  bool trace_output = false;
  std::string output_ext;
  bool html = false;  // also write the page "report.html"
  // 1: everything on the calling thread; 2 or more: the input is read and its traces built on
  // a thread of their own while the statistics take them (the outputs are the same).
  unsigned threads = 1;
  bool lenient = false;  // the lenient readings of Jaeger records (utils/lenient.h)
};

// Runs the whole analysis; returns the analysed folder (absolute, canonical).
std::filesystem::path analyze_file_or_folder(const RunOptions& options, RunReport& report);

}  // namespace vandrel
