// Program entry: parses the command line, applies the process-wide settings, runs the
// analysis and writes the run report; fatal errors end here with status 101, and so does
// running out of memory (a file's reading names the file itself).
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>

#include "analysis/analyze.h"
#include "main/cli.h"
#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/process_settings.h"
#include "utils/report.h"

namespace {

// `text`: the message as standard error shows it, with its line end.
int end_with(const std::string& text) {
  std::fflush(stdout);
  std::cerr << text << std::flush;
  return vandrel::kFatalExitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vandrel;
  install_mapped_input_fault_handler();
  try {
    Args args;
    if (auto status = parse_command_line(argc, argv, args)) return *status;
    RunOptions options;
    options.input = args.input;
    options.caching_processes = split_caching_processes(args.caching_process);
    options.call_chain_folder = args.call_chain_folder;
    options.trace_output = args.trace_output;
    options.output_ext = args.output_ext;
    options.html = args.html;
    options.threads = args.threads;
    options.lenient = args.lenient;
    set_tz_offset_minutes(args.timezone_minutes);
    set_comma_float(args.comma_float);
    RunReport report;
    const std::filesystem::path folder = analyze_file_or_folder(options, report);
    report.write(path_to_text(folder / "report.txt"));
    std::fflush(stdout);
    return 0;
  } catch (const FatalError& e) {
    return end_with(e.console_text());
  } catch (const std::bad_alloc&) {
    return end_with("out of memory\n");
  }
}
