#include "analysis/analyze.h"

#include "utils/fs.h"

namespace vandrel {

// Placeholder until the trace reader and the statistics pipeline exist: only resolves the
// analysed folder of the input.
std::filesystem::path analyze_file_or_folder(const std::string& input,
                                             std::vector<std::string> /*caching_processes*/,
                                             const std::string& /*call_chain_folder*/,
                                             bool /*trace_output*/,
                                             const std::string& /*output_ext*/) {
  std::filesystem::path path(input);
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) path = path.parent_path();
  return canonical_path(path);
}

}  // namespace vandrel
