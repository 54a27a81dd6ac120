// A small statistics record for the tests of the HTML page: end-point A/in calls B (twice per
// call, once a leaf and once calling C), end-point D/x stays in its process, and an incomplete
// trace leaves B/work unrooted. Names can be replaced by hostile ones.
#pragma once

#include <string>

#include "stats/stats_rec.h"
#include "stats/stats_test_support.h"

namespace vandrel::testing {

struct RecordNames {
  std::string a = "A";
  std::string b = "B";
  std::string c = "C";
  std::string d = "D";
};

inline Span timed(Span s, int64_t duration) {
  s.duration_micros = duration;
  return s;
}

inline StatsRec html_test_record(const RecordNames& n = {}, int traces_per_end_point = 3) {
  StatsRecParams params;
  params.caching_processes = {n.c};
  params.num_files = 1;
  StatsRec rec(params);
  for (int i = 0; i < traces_per_end_point; ++i) {
    // A/in -> A/out -> B/work (leaf), A/out -> B/work -> C/get
    Trace t =
        make_trace("a" + std::to_string(i),
                   {timed(make_span(n.a, "in", Position::root(), "server"), 10'000 + 1000 * i),
                    timed(make_span(n.a, "out", Position::parent(0), "client"), 8000),
                    timed(make_span(n.b, "work", Position::parent(1), "server"), 3000 + 100 * i),
                    timed(make_span(n.b, "work", Position::parent(1), "server"), 4000),
                    timed(make_span(n.c, "get", Position::parent(3), "server"), 500)});
    t.time_to_respond_micros = t.spans.items[0].duration_micros;
    rec.extend_statistics(TraceExt{t, ""});
    Trace u = make_trace("d" + std::to_string(i),
                         {timed(make_span(n.d, "x", Position::root(), "server"), 2000),
                          timed(make_span(n.d, "y", Position::parent(0)), 1000)});
    u.time_to_respond_micros = 2000;
    rec.extend_statistics(TraceExt{u, ""});
  }
  Trace broken =
      make_trace("e", {timed(make_span(n.b, "work", Position::missing_parent(), "server"), 3500)});
  broken.time_to_respond_micros = 3500;
  rec.extend_statistics(TraceExt{broken, ""});
  return rec;
}

}  // namespace vandrel::testing
