// The end-point cache's share of a run with many new chains: learning them (each new chain's
// line checked to read back as itself) and writing their file under the folder's lock, merged
// with the file on disk. Chains of 6 calls with request-path methods, as services make them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "stats/call_chain/cchain_cache.h"
#include "stats/call_chain/file.h"
#include "utils/report.h"

namespace vandrel {
namespace {
namespace fs = std::filesystem;

std::vector<CChainStatsKey> make_chains(size_t n) {
  std::vector<CChainStatsKey> chains;
  chains.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    CChainStatsKey key;
    for (size_t d = 0; d < 6; ++d) {
      key.call_chain.push_back(
          Call{"service-" + std::to_string(d),
               "GET /api/v1/orders/" + std::to_string(i % 97) + "/items/" + std::to_string(i),
               d % 2 == 0 ? CallDirection::Inbound : CallDirection::Outbound});
    }
    key.is_leaf = i % 3 == 0;
    chains.push_back(std::move(key));
  }
  return chains;
}

// Every chain new to the end-point: all are checked.
void BM_LearnNewChains(benchmark::State& state) {
  const std::vector<CChainStatsKey> chains = make_chains(static_cast<size_t>(state.range(0)));
  const fs::path folder = fs::temp_directory_path();
  for (auto _ : state) {
    HeldLines lines;
    CChainEndPointCache cache(folder, lines);
    cache.create_update_entry("bench-endpoint-absent", chains);
    benchmark::DoNotOptimize(cache.get_entry("bench-endpoint-absent"));
    state.PauseTiming();
    (void)cache.take_changed_files();  // (nothing written)
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LearnNewChains)->Arg(30000)->Unit(benchmark::kMillisecond);

// A changed file written under the folder's lock: as it was loaded (state.range(1) = 1: only
// told by its version) or changed by another run since (0: read again and merged).
void BM_WriteChangedFile(benchmark::State& state) {
  const std::vector<CChainStatsKey> chains = make_chains(static_cast<size_t>(state.range(0)));
  const bool as_loaded = state.range(1) == 1;
  const fs::path folder =
      fs::temp_directory_path() / ("vandrel_cchain_bench_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::vector<CChainStatsKey> half(chains.begin(), chains.begin() + chains.size() / 2);
  for (auto _ : state) {
    state.PauseTiming();
    EndPointCChains entry;
    entry.chains = half;
    std::vector<CChainFileToWrite> files(1);
    files[0].key = "ep";
    files[0].text = entry.stored_text();
    (void)write_call_chain_files(folder, files);
    if (as_loaded) files[0].loaded_from = file_stamp((folder / "ep.cchain").string());
    entry.chains = chains;
    files[0].text = entry.stored_text();
    state.ResumeTiming();
    benchmark::DoNotOptimize(write_call_chain_files(folder, files).failure);
  }
  fs::remove_all(folder);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteChangedFile)
    ->ArgsProduct({{30000}, {0, 1}})
    ->ArgNames({"chains", "as_loaded"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vandrel

BENCHMARK_MAIN();
