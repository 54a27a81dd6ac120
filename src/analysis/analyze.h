// The analysis driver: reads every trace of the input, removes duplicates, writes the
// per-trace text files on request and hands the traces to the statistics pipeline.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vandrel {

// Runs the whole analysis of `input`; returns the analysed folder (absolute, canonical).
// `html`: also write the page "report.html".
std::filesystem::path analyze_file_or_folder(const std::string& input,
                                             std::vector<std::string> caching_processes,
                                             const std::string& call_chain_folder,
                                             bool trace_output, const std::string& output_ext,
                                             bool html = false);

}  // namespace vandrel
