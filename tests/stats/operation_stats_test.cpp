#include "stats/operation_stats.h"

#include <gtest/gtest.h>

#include <map>

#include "stats/stats_rec.h"
#include "stats/stats_test_support.h"
#include "utils/comma_float.h"
#include "utils/report.h"

namespace vandrel {
namespace {

using testing::make_span;
using testing::make_trace;
using testing::report_lines;

constexpr auto kIn = CallDirection::Inbound;
constexpr auto kOut = CallDirection::Outbound;
constexpr auto kUnk = CallDirection::Unknown;

class OperationStatsTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_report(); }
  void TearDown() override {
    clear_report();
    set_comma_float(false);
  }

  // Adds every span of the trace that belongs to `process` with the public update.
  static void add_process_spans(OperationStats& stats, const Trace& t, const std::string& process,
                                const std::vector<std::string>& caching = {}) {
    for (uint32_t i = 0; i < t.spans.items.size(); ++i) {
      if (t.spans.items[i].process_name() == process) {
        stats.update(i, t.spans.items[i], t, caching, t.root_call);
      }
    }
  }
};

TEST_F(OperationStatsTest, DirectionCountersAndRow) {
  std::vector<Span> spans;
  spans.push_back(make_span("p", "op", Position::root(), "server"));
  for (const char* kind : {"client", "producer", "consumer", "SERVER"}) {
    spans.push_back(make_span("p", "op", Position::parent(0), kind));
  }
  spans.push_back(make_span("p", "op", Position::parent(0)));
  const Trace t = make_trace("t", std::move(spans));
  OperationStats stats;
  add_process_spans(stats, t, "p");
  EXPECT_EQ(stats.num_received_calls, 1u);
  EXPECT_EQ(stats.num_outbound_calls, 1u);
  EXPECT_EQ(stats.num_unknown_calls, 4u);
  EXPECT_EQ(stats.num_traces, 0u);  // counted per trace by the record
  EXPECT_EQ(stats.method.at("op").count, 6u);

  OperationStats row;
  row.num_received_calls = 4;
  row.num_outbound_calls = 2;
  row.num_unknown_calls = 1;
  set_comma_float(false);
  EXPECT_EQ(row.report_stats_line("p", 2.0), "p; 4; 2; 1; 2; 1; 0.5");
  set_comma_float(true);
  EXPECT_EQ(row.report_stats_line("p", 2.0), "p; 4; 2; 1; 2; 1; 0,5");
}

TEST_F(OperationStatsTest, CachingProcessLabel) {
  const std::vector<std::string> cache = {"cache"};
  const CallChain a = {{"front", "GET", kIn}, {"cache", "get_item", kIn}, {"cache", "QUERY", kIn}};
  const CallChain b = {{"front", "GET", kIn}, {"cache", "GET", kIn}};
  const CallChain c = {{"cache", "x", kIn}, {"front", "y", kIn}, {"cache", "z", kOut}};
  EXPECT_EQ(caching_process_label(a, cache), " [cache]");
  EXPECT_EQ(caching_process_label(b, cache), "");
  EXPECT_EQ(caching_process_label(c, cache), " [cache, cache]");
  EXPECT_EQ(caching_process_label(c, {}), "");
  EXPECT_EQ(caching_process_label(c, {"front", "cache"}), " [cache, front, cache]");
}

TEST_F(OperationStatsTest, ChainKeysLeavesAndFailures) {
  // root A (404) -> B (500) -> two C leaves; and a non-leaf C with a D child.
  std::vector<Span> spans = {
      make_span("A", "a", Position::root(), "server"),
      make_span("B", "b", Position::parent(0), "client"),
      make_span("C", "c", Position::parent(1), "server"),
      make_span("C", "c", Position::parent(1), "server"),
      make_span("C", "c", Position::parent(1), "server"),
      make_span("D", "d", Position::parent(4)),
  };
  spans[0].http_status_code = 404;
  spans[1].http_status_code = 500;
  spans[2].logs = {Log{0, "ERROR", "bad"}, Log{0, "error", "ignored"}, Log{0, "ERROR", "bad"}};
  spans[3].http_status_code = 200;
  const Trace t = make_trace("t", std::move(spans));

  OperationStats b;
  add_process_spans(b, t, "B");
  const ProcOperStatsValue& bop = b.method.at("b");
  EXPECT_EQ(bop.http_not_ok_codes.counts, (std::unordered_map<int16_t, uint64_t>{{500, 1}}));
  ASSERT_EQ(b.call_chain.size(), 1u);
  const auto& [bkey, bval] = *b.call_chain.begin();
  EXPECT_EQ(bkey, (CChainStatsKey{{{"A", "a", kIn}, {"B", "b", kOut}}, "", false}));
  EXPECT_EQ(bval.cc_not_http_ok, 1);
  EXPECT_EQ(bval.http_not_ok.counts, (std::unordered_map<int16_t, uint64_t>{{404, 1}, {500, 1}}));

  OperationStats c;
  add_process_spans(c, t, "C");
  const CallChain chain = {{"A", "a", kIn}, {"B", "b", kOut}, {"C", "c", kIn}};
  ASSERT_EQ(c.call_chain.size(), 2u);
  const CChainStatsValue& leaves = c.call_chain.at(CChainStatsKey{chain, "", true});
  const CChainStatsValue& inner = c.call_chain.at(CChainStatsKey{chain, "", false});
  EXPECT_EQ(leaves.count, 2u);
  EXPECT_EQ(leaves.depth, 3u);
  EXPECT_EQ(leaves.cc_not_http_ok, 2);
  EXPECT_EQ(leaves.cc_with_error_logs, 1);
  EXPECT_EQ(leaves.error_logs.counts, (std::unordered_map<std::string, uint64_t>{{"bad", 2}}));
  EXPECT_EQ(inner.count, 1u);
  EXPECT_TRUE(inner.rooted);
  EXPECT_TRUE(inner.expect_root.entries.empty());
  const ProcOperStatsValue& cop = c.method.at("c");
  EXPECT_EQ(cop.num_with_error_logs, 1);
  EXPECT_EQ(cop.num_not_http_ok, 0);
}

TEST_F(OperationStatsTest, RootedValueStaysRootedAndLoops) {
  // Rooted: A -> B -> A. Unrooted (parent missing): B -> A.
  const Trace rooted = make_trace(
      "r", {make_span("A", "a", Position::root()), make_span("B", "b", Position::parent(0)),
            make_span("A", "a", Position::parent(1))});
  const Trace unrooted = make_trace(
      "u",
      {make_span("A", "a", Position::root()), make_span("A", "a", Position::parent(0)),
       make_span("B", "b", Position::missing_parent()), make_span("A", "a", Position::parent(2))});
  OperationStats a;
  a.update(2, rooted.spans.items[2], rooted, {}, rooted.root_call);
  a.update(2, rooted.spans.items[2], rooted, {}, rooted.root_call);
  ASSERT_EQ(a.call_chain.size(), 1u);
  const CChainStatsValue& v = a.call_chain.begin()->second;
  EXPECT_EQ(v.looped, std::vector<std::string>{"A"});
  EXPECT_EQ(v.count, 2u);
  EXPECT_TRUE(v.rooted);
  EXPECT_TRUE(v.expect_root.entries.empty());

  OperationStats u;
  u.update(3, unrooted.spans.items[3], unrooted, {}, "R/x");
  u.update(3, unrooted.spans.items[3], unrooted, {}, "R/y");
  const CChainStatsValue& uv = u.call_chain.begin()->second;
  EXPECT_FALSE(uv.rooted);
  EXPECT_EQ(u.call_chain.begin()->first.call_chain,
            (CallChain{{"B", "b", kUnk}, {"A", "a", kUnk}}));
  ASSERT_EQ(uv.expect_root.entries.size(), 2u);
  EXPECT_EQ(uv.expect_root.entries[1].proc_oper, "R/y");

  // An unrooted span joins a value created rooted: it stays rooted, the root call is kept.
  Trace partial = rooted;
  partial.spans.items[2].rooted = false;
  a.update(2, partial.spans.items[2], partial, {}, "R/z");
  EXPECT_TRUE(v.rooted);
  ASSERT_EQ(v.expect_root.entries.size(), 1u);
  EXPECT_EQ(v.expect_root.entries[0].proc_oper, "R/z");
}

TEST_F(OperationStatsTest, UnrecognisedKindsReportedPerChain) {
  const Trace t = make_trace("t", {make_span("A", "a", Position::root(), "internal"),
                                   make_span("B", "b", Position::parent(0), "odd"),
                                   make_span("C", "c", Position::parent(1), "server")});
  StatsRec rec(StatsRecParams{});
  rec.extend_statistics(TraceExt{t, "t"});
  // Chains: [A], [A, B], [A, B, C]: "internal" three times, "odd" twice, top-most first.
  const std::string internal = "Invalid value for CallDirection. Observed: \"internal\"";
  const std::string odd = "Invalid value for CallDirection. Observed: \"odd\"";
  EXPECT_EQ(report_lines("Details"),
            (std::vector<std::string>{internal, internal, odd, internal, odd}));
  EXPECT_EQ(report_lines("Ingest").size(), 5u);
}

// The record's per-trace path gives the same keys, counts and failures as chains built
// span by span with get_call_chain and caching_process_label.
TEST_F(OperationStatsTest, RecordMatchesChainDefinitions) {
  const std::vector<std::string> caching = {"P1", "P3"};
  const char* kinds[] = {"server", "client", "producer", "internal"};
  std::vector<Trace> traces;
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int ti = 0; ti < 40; ++ti) {
    std::vector<Span> spans;
    const int n = 1 + static_cast<int>(next() % 25);
    for (int i = 0; i < n; ++i) {
      Position pos = i == 0 ? Position::root() : Position::parent(next() % i);
      if (i > 0 && next() % 9 == 0) pos = Position::missing_parent();
      const int k = static_cast<int>(next() % 5);
      Span s = make_span("P" + std::to_string(next() % 5),
                         next() % 4 == 0 ? "GET" : "op" + std::to_string(next() % 3), pos,
                         k < 4 ? std::optional<std::string>(kinds[k]) : std::nullopt);
      if (next() % 6 == 0) s.http_status_code = static_cast<int16_t>(500 + next() % 3);
      if (next() % 7 == 0) s.logs.push_back(Log{0, "ERROR", "e" + std::to_string(next() % 2)});
      s.start_dt = DateTime{static_cast<int64_t>(next())};
      s.duration_micros = next();
      spans.push_back(std::move(s));
    }
    traces.push_back(make_trace("t" + std::to_string(ti), std::move(spans)));
  }

  StatsRecParams params;
  params.caching_processes = caching;
  StatsRec rec(params);
  for (const Trace& t : traces) rec.extend_statistics(TraceExt{t, ""});
  const std::string record_report = report_text();
  clear_report();

  std::map<std::pair<std::string, std::string>, std::pair<uint64_t, int32_t>> expected;
  std::map<std::string, std::vector<int64_t>> durations;
  for (const Trace& t : traces) {
    for (uint32_t i = 0; i < t.spans.items.size(); ++i) {
      const Span& s = t.spans.items[i];
      const CallChain chain = get_call_chain(t.spans, i);
      const std::string text =
          call_chain_key(chain, caching_process_label(chain, caching), s.is_leaf);
      std::vector<uint32_t> path;
      ancestor_path(t.spans, i, path);
      bool not_ok = false;
      for (uint32_t j : path) {
        const auto& code = t.spans.items[j].http_status_code;
        not_ok = not_ok || (code && *code != 200);
      }
      auto& e = expected[{s.process_name(), text}];
      e.first += 1;
      e.second += not_ok ? 1 : 0;
      durations[text].push_back(s.duration_micros);
    }
  }
  EXPECT_EQ(report_text(), record_report);  // same unrecognised-kind lines, same order

  size_t entries = 0;
  for (const auto& [process, stats] : rec.stats) {
    for (const auto& [key, value] : stats.call_chain) {
      ++entries;
      const std::string text = call_chain_key(key.call_chain, key.caching_process, key.is_leaf);
      const auto it = expected.find({process, text});
      ASSERT_NE(it, expected.end()) << text;
      EXPECT_EQ(value.count, it->second.first) << text;
      EXPECT_EQ(value.cc_not_http_ok, it->second.second) << text;
      EXPECT_EQ(value.duration_micros, durations[text]) << text;
      EXPECT_EQ(value.looped, looped_processes(key.call_chain));
      EXPECT_EQ(value.depth, key.call_chain.size());
    }
  }
  EXPECT_EQ(entries, expected.size());
}

}  // namespace
}  // namespace vandrel
