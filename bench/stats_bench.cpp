// Adding traces to a statistics record with the statistics builder, as a run adds them: every
// span goes through the process/operation and call-chain statistics (spans per second); and
// the CSV report of a record (bytes per second).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "stats/stats_builder.h"
#include "stats/stats_rec.h"
#include "utils/report.h"

namespace vandrel {
namespace {

struct Shape {
  std::vector<Span> spans;
};

// A random call tree over `num_services` services, at most `max_depth` deep.
Shape make_shape(std::mt19937& rng, const std::vector<const Process*>& services, int max_depth,
                 bool internal_kinds) {
  static const char* const kOps[] = {
      "GET /api/v1/orders/{id}", "POST /api/v1/orders",  "query-inventory",     "HTTP GET",
      "SELECT orders",           "publish order-events", "grpc.Payment/Charge", "cache.get"};
  Shape shape;
  std::vector<int> depth;
  const int target = 10 + static_cast<int>(rng() % 70);
  auto add = [&](Position pos, int d) {
    Span s;
    s.process = services[rng() % services.size()];
    s.operation_name = kOps[rng() % 8];
    s.position = pos;
    s.span_kind = (d % 2 == 0) ? "server" : "client";
    if (internal_kinds && rng() % 13 == 0) s.span_kind = "internal";
    s.details.made().span_id = std::to_string(shape.spans.size());
    shape.spans.push_back(std::move(s));
    depth.push_back(d);
  };
  add(Position::root(), 0);
  while (static_cast<int>(shape.spans.size()) < target) {
    const uint32_t parent = rng() % shape.spans.size();
    if (depth[parent] + 1 >= max_depth) continue;
    add(Position::parent(parent), depth[parent] + 1);
  }
  for (auto& s : shape.spans) s.is_leaf = true;
  for (auto& s : shape.spans) {
    if (s.position.is_parent()) shape.spans[s.position.index].is_leaf = false;
    s.rooted = true;
  }
  return shape;
}

std::vector<Trace> make_traces(int num_traces, int num_services, int max_depth,
                               bool internal_kinds) {
  std::mt19937 rng(42);
  const auto store = std::make_shared<ProcessStore>();
  std::vector<const Process*> services;
  for (int i = 0; i < num_services; ++i) {
    Process p;
    p.name = "service-" + std::to_string(i);
    services.push_back(store->intern(std::move(p)));
  }
  std::vector<Shape> shapes;
  for (int i = 0; i < 40; ++i)
    shapes.push_back(make_shape(rng, services, max_depth, internal_kinds));

  std::vector<Trace> traces;
  int64_t start = 1'700'000'000'000'000;
  for (int i = 0; i < num_traces; ++i) {
    Trace t;
    t.processes = store;
    t.trace_id = "trace-" + std::to_string(i);
    t.spans.items = shapes[rng() % shapes.size()].spans;
    t.spans.root_idx = 0;
    for (auto& s : t.spans.items) {
      s.start_dt = DateTime{start + static_cast<int64_t>(rng() % 1000)};
      s.duration_micros = 100 + static_cast<int64_t>(rng() % 50000);
      if (rng() % 50 == 0) s.http_status_code = 500;
      if (rng() % 100 == 0) s.logs.push_back(Log{0, "ERROR", "connection reset by peer"});
    }
    const Span& root = t.spans.items[0];
    t.root_call = root.process_name() + "/" + root.operation_name;
    t.start_dt = DateTime{start};
    t.end_dt = DateTime{start + 60000};
    start += 10'000;
    traces.push_back(std::move(t));
  }
  return traces;
}

void report_spans(benchmark::State& state, const std::vector<Trace>& traces) {
  int64_t spans = 0;
  for (const auto& t : traces) spans += static_cast<int64_t>(t.spans.items.size());
  state.SetItemsProcessed(state.iterations() * spans);
  state.counters["spans/s"] = benchmark::Counter(static_cast<double>(state.iterations() * spans),
                                                 benchmark::Counter::kIsRate);
}

// args: number of traces, number of services, maximum tree depth, whether some spans have
// the (unrecognised) kind "internal", which adds report lines for every chain through them
void BM_AddTraces(benchmark::State& state) {
  const auto traces =
      make_traces(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                  static_cast<int>(state.range(2)), state.range(3) != 0);
  const std::vector<std::string> caching = {"service-3"};
  StatsBuilder builder(caching);
  for (auto _ : state) {
    RunReport report;
    StatsRec rec(caching);
    for (const auto& t : traces) builder.add(rec, t, report);
    benchmark::DoNotOptimize(rec.stats.size());
    state.PauseTiming();
    report = RunReport();
    state.ResumeTiming();
  }
  report_spans(state, traces);
}
BENCHMARK(BM_AddTraces)
    ->Args({2000, 10, 2, 0})
    ->Args({2000, 20, 5, 0})
    ->Args({2000, 30, 8, 0})
    ->Args({2000, 20, 5, 1})
    ->Unit(benchmark::kMillisecond);

// One trace whose parent chain is `range(0)` spans deep: keys of growing length.
void BM_DeepChain(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  const auto store = std::make_shared<ProcessStore>();
  Process svc;
  svc.name = "svc";
  const Process* process = store->intern(std::move(svc));
  Trace t;
  t.processes = store;
  t.trace_id = "deep";
  t.root_call = "svc/op";
  for (int i = 0; i < depth; ++i) {
    Span s;
    s.process = process;
    s.operation_name = "op-" + std::to_string(i % 4);
    s.position = i == 0 ? Position::root() : Position::parent(static_cast<uint32_t>(i - 1));
    s.span_kind = "server";
    s.rooted = true;
    s.is_leaf = i == depth - 1;
    t.spans.items.push_back(std::move(s));
  }
  t.spans.root_idx = 0;
  StatsBuilder builder({});
  RunReport report;
  for (auto _ : state) {
    StatsRec rec;
    builder.add(rec, t, report);
    builder.add(rec, t, report);  // the second pass finds every key
    benchmark::DoNotOptimize(rec.stats.size());
  }
  state.SetItemsProcessed(state.iterations() * depth * 2);
}
BENCHMARK(BM_DeepChain)->Arg(1000)->Unit(benchmark::kMillisecond);

// The CSV report of a record built from `range(0)` traces over 20 services: the writer that
// prints every figure of every process, operation and call chain. Reports bytes per second.
void BM_CsvReport(benchmark::State& state) {
  const auto traces = make_traces(static_cast<int>(state.range(0)), 20, 5, false);
  const std::vector<std::string> caching = {"service-3"};
  StatsBuilder builder(caching);
  StatsRec rec(caching);
  HeldLines lines;
  for (const auto& t : traces) builder.add(rec, t, lines);
  size_t bytes = 0;
  std::string csv;
  for (auto _ : state) {
    csv.clear();
    rec.append_csv(csv);
    bytes = csv.size();
    benchmark::DoNotOptimize(csv.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_CsvReport)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vandrel

BENCHMARK_MAIN();
