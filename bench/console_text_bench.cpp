// The scan of console lines for characters shown escaped: every line printed on standard
// output passes it, and a line without any must cost no more than a look at its bytes.
// Lines as a run prints them: file paths, summary figures, non-ASCII names. Reports bytes per
// second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "utils/console_text.h"

namespace vandrel {
namespace {

const std::vector<std::string>& lines() {
  static const std::vector<std::string> kLines = {
      "Reading a Jaeger-trace from '/data/exports/2024-05-01/traces-000123.json'",
      "Processed 120000 traces covering 412 end-points  (on average 291.3 traces per end-point).",
      "Reading all traces from folder: /data/exports/\xc3\xa9t\xc3\xa9/\xe6\x9c\x8d\xe5\x8a\xa1",
      "No byte-order mark found: the trace is now read directly by the JSON reader.",
  };
  return kLines;
}

void BM_ScanCleanLines(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& line : lines()) {
      benchmark::DoNotOptimize(console_escape_start(line));
      bytes += line.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ScanCleanLines);

void BM_EscapeLineWithControls(benchmark::State& state) {
  const std::string line = "Reading a Jaeger-trace from '/data/in\x1b[31m\x07\n\xc2\x9b/t.json'";
  std::string out;
  for (auto _ : state) {
    out.clear();
    append_console_text(out, line);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_EscapeLineWithControls);

}  // namespace
}  // namespace vandrel

BENCHMARK_MAIN();
