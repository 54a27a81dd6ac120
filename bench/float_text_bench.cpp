// Text of doubles on the routes that print them: the CSV report's plain form (every figure
// of every report line) and the compact JSON form of tag values and messages. The values are
// those the reports hold: ratios of counts, averages of milliseconds, whole numbers.
// Reports values per second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "raw/json_value.h"
#include "utils/comma_float.h"

namespace vandrel {
namespace {

std::vector<double> report_values() {
  std::mt19937 rng(7);
  std::vector<double> values;
  for (int i = 0; i < 4096; ++i) {
    const double count = static_cast<double>(1 + rng() % 5000);
    const double traces = static_cast<double>(1 + rng() % 2000);
    switch (i % 4) {
      case 0:  // share of traces
        values.push_back(count / traces);
        break;
      case 1:  // average milliseconds
        values.push_back(static_cast<double>(rng() % 50'000'000) / 1000.0 / count);
        break;
      case 2:  // whole milliseconds
        values.push_back(static_cast<double>(rng() % 100'000));
        break;
      default:  // small rates
        values.push_back(count / (traces * 1e6));
        break;
    }
  }
  return values;
}

void report_rate(benchmark::State& state, size_t per_round) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(per_round));
}

void BM_CsvFloat(benchmark::State& state) {
  const std::vector<double> values = report_values();
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (double v : values) {
      append_float(out, v);
      out.push_back(';');
    }
    benchmark::DoNotOptimize(out.data());
  }
  report_rate(state, values.size());
}
BENCHMARK(BM_CsvFloat);

void BM_CompactJsonFloat(benchmark::State& state) {
  std::vector<JsonValue> values;
  for (double v : report_values()) values.emplace_back(JsonValue::Storage(v));
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (const JsonValue& v : values) {
      append_compact_json(out, v);
      out.push_back(',');
    }
    benchmark::DoNotOptimize(out.data());
  }
  report_rate(state, values.size());
}
BENCHMARK(BM_CompactJsonFloat);

}  // namespace
}  // namespace vandrel

BENCHMARK_MAIN();
