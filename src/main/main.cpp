// Program entry: parses the command line, applies the process-wide settings, runs the
// analysis and writes the run report; fatal errors end here with status 101.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "analysis/analyze.h"
#include "main/cli.h"
#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/process_settings.h"
#include "utils/report.h"

#ifdef VANDREL_MIMALLOC
#include <mimalloc.h>
#endif

namespace {

// Asks for transparent huge pages on the allocator's memory: the first touch of every 4 KiB
// page is costly on virtual machines, and a large run touches hundreds of MB of fresh memory
// (measured on 1 GB of traces: page faults 163 k -> 4 k, CPU time about 25% lower).
// Set before any initialisation of the program or its libraries allocates, so that the
// allocator's first segments get them too.
#ifdef VANDREL_MIMALLOC
void use_large_pages() {
  mi_option_set_enabled(mi_option_large_os_pages, true);
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const preinit_large_pages)() = use_large_pages;
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace vandrel;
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
    std::fflush(stdout);
    std::cerr << e.message() << '\n' << std::flush;
    return kFatalExitStatus;
  }
}
