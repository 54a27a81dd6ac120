// Throughput of the statistics dumps: a synthetic record with many durations and start times
// written by write_stats, as the program writes it, as pretty JSON and as the binary form to
// /tmp; reports bytes written per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "stats/file/dump.h"

namespace vandrel {
namespace {

// Measures how fast write_stats turns one large record into a file, once per output format. The
// record is built before the timed loop and derives purely from loop indices, so both formats and
// all runs get the same data. It holds 20,000 traces and ten processes, each with 10 operations of
// 4000 samples and 20 call chains of 2000, which makes 800,000 samples.
StatsRec synthetic_record() {
  StatsRec rec;
  constexpr int kTraces = 20'000;
  for (int t = 0; t < kTraces; ++t) {
    rec.trace_id.push_back("4bf92f3577b34da6a3ce929d0e0e" + std::to_string(t));
    rec.root_call.push_back("frontend/GET /api/orders");
    rec.num_spans.push_back(12);
    rec.start_dt.push_back(DateTime{1'700'000'000'000'000 + t * 1000});
    rec.end_dt.push_back(DateTime{1'700'000'000'000'000 + t * 1000 + 5400});
    rec.duration_micros.push_back(5400 + t % 977);
    rec.time_to_respond_micros.push_back(4100 + t % 313);
  }
  for (int p = 0; p < 10; ++p) {
    OperationStats stats;
    const std::string process = "service-" + std::to_string(p);
    for (int o = 0; o < 10; ++o) {
      ProcOperStatsValue& v = stats.method["operation/" + std::to_string(o)];
      for (int i = 0; i < 4000; ++i) {
        // The multiplier shares no factor with 250,000, so the durations are scattered and
        // distinct within an operation, from 100 to 250,099: i = 1 gives 8019, i = 32 gives 3508.
        v.times.add(1'700'000'000'000'000 + i * 1337, 100 + (i * 7919) % 250'000);
      }
      v.count = v.times.size();
      v.num_traces = v.count / 2;
      v.http_not_ok_codes.add(500, 3);
      v.error_logs.add("connection reset by peer", 2);
    }
    for (int c = 0; c < 20; ++c) {
      CChainStatsKey key;
      key.call_chain = {{"frontend", "GET /api/orders", CallDirection::Inbound},
                        {process, "operation/" + std::to_string(c), CallDirection::Outbound}};
      key.is_leaf = c % 2 == 0;
      CChainStatsValue v;
      for (int i = 0; i < 2000; ++i) {
        v.times.add(1'700'000'000'000'000 + i * 4111, 100 + (i * 104729) % 250'000);
      }
      v.count = v.times.size();
      v.depth = 2;
      v.rooted = true;
      stats.call_chain.emplace(std::move(key), std::move(v));
    }
    rec.stats.emplace(process, std::move(stats));
  }
  return rec;
}

void write_dump(benchmark::State& state, const char* ext) {
  const StatsRec rec = synthetic_record();
  // The process id keeps simultaneous runs from writing to the same file. This path serves to
  // derive the output path.
  const std::string csv = "/tmp/vandrel_dump_bench_" + std::to_string(::getpid()) + ".csv";
  const std::string out = stats_file_path(csv, ext);
  for (auto _ : state) write_stats(csv, rec, ext);
  // Taken once after the loop, as each iteration writes the same record; the file must still exist
  // here, so removal comes last.
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(out));
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  std::filesystem::remove(out);
}

void BM_WriteJson(benchmark::State& state) {
  write_dump(state, "json");
}
void BM_WriteBincode(benchmark::State& state) {
  write_dump(state, "bincode");
}

// Wall-clock time makes waiting on the file system count towards the rate, which CPU time would
// leave out.
BENCHMARK(BM_WriteJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteBincode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vandrel

BENCHMARK_MAIN();
