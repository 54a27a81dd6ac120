// The command line of vandrel: its definition (options, value names, defaults, help texts)
// and the parsed values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {

// The cores of this machine (at least 1): the default number of threads.
unsigned default_thread_count();

struct Args {
  std::string input;
  std::optional<std::string> caching_process;
  std::string call_chain_folder = "CallChain/";
  int64_t timezone_minutes = 120;
  bool comma_float = true;
  bool trace_output = false;
  std::string output_ext = "json";
  bool html = false;
  unsigned threads = default_thread_count();
  bool lenient = false;
};

// Parses the arguments. Help and version end with status 0; usage errors print the
// parser's message and the usage line on standard error and give status 2. Returns the
// exit status when the process must end now, std::nullopt to go on with `args` filled.
std::optional<int> parse_command_line(int argc, const char* const* argv, Args& args);

// The caching processes: the text split at every ",", pieces kept unchanged.
std::vector<std::string> split_caching_processes(const std::optional<std::string>& text);

}  // namespace vandrel
