// A small statistics record for the tests of the HTML page: end-point A/in calls B (twice per
// call, once a leaf and once calling C), end-point D/x stays in its process, and an incomplete
// trace leaves B/work unrooted. Names can be replaced by hostile ones.
#pragma once

#include <string>

#include "processed/jaeger_builders.h"
#include "processed/operation_naming.h"
#include "processed/trace_builder.h"
#include "stats/stats_builder.h"
#include "stats/stats_rec.h"
#include "utils/report.h"

namespace vandrel::testing {

struct RecordNames {
  std::string a = "A";
  std::string b = "B";
  std::string c = "C";
  std::string d = "D";
};

inline StatsRec html_test_record(const RecordNames& n = {}, int traces_per_end_point = 3) {
  const std::vector<std::string> caching = {n.c};
  StatsRec rec(caching);
  rec.num_files = 1;
  StatsBuilder stats(caching);
  TraceBuilder traces{SpanOptions{}};
  OperationNaming naming{SpanOptions{}};
  HeldLines lines;
  const auto add = [&](std::string id, const std::vector<TreeSpan>& spans) {
    JaegerItem item = tree_item(std::move(id), spans);
    Trace trace = traces.build(item, 0, lines);
    naming.name(trace);
    stats.add(rec, trace, lines);
  };
  for (int i = 0; i < traces_per_end_point; ++i) {
    // A/in -> A/out -> B/work (leaf), A/out -> B/work -> C/get
    add("a" + std::to_string(i), {{n.a, "in", kRoot, "server", 0, 10'000 + 1000 * i},
                                  {n.a, "out", 0, "client", 0, 8000},
                                  {n.b, "work", 1, "server", 0, 3000 + 100 * i},
                                  {n.b, "work", 1, "server", 0, 4000},
                                  {n.c, "get", 3, "server", 0, 500}});
    add("d" + std::to_string(i), {{n.d, "x", kRoot, "server", 0, 2000}, {n.d, "y", 0}});
  }
  add("e", {{n.b, "work", kMissing, "server", 0, 3500}});
  return rec;
}

}  // namespace vandrel::testing
