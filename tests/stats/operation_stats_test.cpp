// The statistics of processes, process/operations and call chains as traces are added to a
// record: direction counters, chain keys with their caching labels and leaf marks, failures
// along a chain, rooted and unrooted chains, and unrecognised span kinds. The last test
// checks the record against a model of the definitions, computed the slow, obvious way.
#include "stats/operation_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "stats/stats_builder.h"
#include "stats/stats_rec.h"
#include "stats/stats_test_support.h"
#include "support/report_sections.h"

namespace vandrel {
namespace {

using testing::error_log;
using testing::kMissing;
using testing::kRoot;
using testing::status_tag;
using testing::tree_item;
using testing_support::ScopedCommaFloat;
using testing_support::ScopedTzOffset;
using testing_support::section_lines;

constexpr auto kIn = CallDirection::Inbound;
constexpr auto kOut = CallDirection::Outbound;
constexpr auto kUnk = CallDirection::Unknown;

class OperationStatsTest : public testing::StatsTest {
 protected:
  StatsRec add(const std::vector<Trace>& traces, std::vector<std::string> caching = {}) {
    StatsBuilder builder(std::move(caching));
    StatsRec rec;
    for (const Trace& t : traces) builder.add(rec, t, report);
    return rec;
  }

  // The caching label of the chain that ends in the last span of a trace without branches.
  std::string label_of_last(const Trace& t, std::vector<std::string> caching) {
    const StatsRec rec = add({t}, std::move(caching));
    const Span& last = t.spans.items.back();
    for (const auto& [key, value] : rec.stats.at(last.process_name()).call_chain) {
      if (key.call_chain.size() == t.spans.items.size()) return key.caching_process;
    }
    ADD_FAILURE() << "no chain of the last span";
    return "?";
  }
};

TEST_F(OperationStatsTest, DirectionCountersAndRow) {
  std::vector<testing::TreeSpan> spans = {{"p", "op", kRoot, "server"}};
  for (const char* kind : {"client", "producer", "consumer", "SERVER"}) {
    spans.push_back({"p", "op", 0, kind});
  }
  spans.push_back({"p", "op", 0});
  const StatsRec rec = add({trace("t", spans)});
  const OperationStats& p = rec.stats.at("p");
  // Only the exact kinds "server" and "client" count as received and outbound.
  EXPECT_EQ(p.num_received_calls, 1u);
  EXPECT_EQ(p.num_outbound_calls, 1u);
  EXPECT_EQ(p.num_unknown_calls, 4u);
  EXPECT_EQ(p.num_traces, 1u);  // once per trace
  EXPECT_EQ(p.method.at("op").count, 6u);
  EXPECT_EQ(p.method.at("op").num_traces, 1u);

  OperationStats row;
  row.num_received_calls = 4;
  row.num_outbound_calls = 2;
  row.num_unknown_calls = 1;
  std::string out = "x\n";
  row.append_report_stats_line(out, "p", 2.0);
  EXPECT_EQ(out, "x\np; 4; 2; 1; 2; 1; 0.5");
  const ScopedCommaFloat comma(true);
  out.clear();
  row.append_report_stats_line(out, "p", 2.0);
  EXPECT_EQ(out, "p; 4; 2; 1; 2; 1; 0,5");
}

TEST_F(OperationStatsTest, CachingProcessLabel) {
  const Trace a = trace("a", {{"front", "GET"}, {"cache", "get_item", 0}, {"cache", "QUERY", 1}});
  const Trace b = trace("b", {{"front", "GET"}, {"cache", "GET", 0}});
  const Trace c = trace("c", {{"cache", "x"}, {"front", "y", 0}, {"cache", "z", 1}});
  // The methods GET, POST, HEAD and QUERY are skipped; every other call of a caching process
  // is named, in chain order, repeats kept.
  EXPECT_EQ(label_of_last(a, {"cache"}), " [cache]");
  EXPECT_EQ(label_of_last(b, {"cache"}), "");
  EXPECT_EQ(label_of_last(c, {"cache"}), " [cache, cache]");
  EXPECT_EQ(label_of_last(c, {}), "");
  EXPECT_EQ(label_of_last(c, {"front", "cache"}), " [cache, front, cache]");
}

TEST_F(OperationStatsTest, ChainKeysLeavesAndFailures) {
  // root A (404) -> B (500) -> three C; the first C has error logs, the last C a D child.
  JaegerItem it = tree_item("t", {{"A", "a", kRoot, "server"},
                                  {"B", "b", 0, "client"},
                                  {"C", "c", 1, "server"},
                                  {"C", "c", 1, "server"},
                                  {"C", "c", 1, "server"},
                                  {"D", "d", 4}});
  it.spans[0].tags.push_back(status_tag(404));
  it.spans[1].tags.push_back(status_tag(500));
  it.spans[2].logs = {error_log("bad"),
                      JaegerLog{0,
                                {testing::tag("level", testing::jtext("error")),
                                 testing::tag("message", testing::jtext("no"))}},
                      error_log("bad")};
  it.spans[3].tags.push_back(status_tag(200));
  const StatsRec rec = add({build(std::move(it))});

  const OperationStats& b = rec.stats.at("B");
  const ProcOperStatsValue& bop = b.method.at("b");
  EXPECT_EQ(bop.http_not_ok_codes.map(), (std::unordered_map<int16_t, uint64_t>{{500, 1}}));
  ASSERT_EQ(b.call_chain.size(), 1u);
  const auto& [bkey, bval] = *b.call_chain.begin();
  EXPECT_EQ(bkey, (CChainStatsKey{{{"A", "a", kIn}, {"B", "b", kOut}}, "", false}));
  EXPECT_EQ(bval.cc_not_http_ok, 1);  // one call, failing along its chain
  EXPECT_EQ(bval.http_not_ok.map(), (std::unordered_map<int16_t, uint64_t>{{404, 1}, {500, 1}}));

  const OperationStats& c = rec.stats.at("C");
  const CallChain chain = {{"A", "a", kIn}, {"B", "b", kOut}, {"C", "c", kIn}};
  ASSERT_EQ(c.call_chain.size(), 2u);
  const CChainStatsValue& leaves = c.call_chain.at(CChainStatsKey{chain, "", true});
  const CChainStatsValue& inner = c.call_chain.at(CChainStatsKey{chain, "", false});
  EXPECT_EQ(leaves.count, 2u);
  EXPECT_EQ(leaves.depth, 3u);
  EXPECT_EQ(leaves.cc_not_http_ok, 2);
  EXPECT_EQ(leaves.cc_with_error_logs, 1);
  // Only logs of level ERROR count, each message as often as it was logged.
  EXPECT_EQ(leaves.error_logs.map(), (CountedTexts{{"bad", 2}}));
  EXPECT_EQ(inner.count, 1u);
  EXPECT_TRUE(inner.rooted);
  EXPECT_TRUE(inner.expect_root.entries.empty());
  const ProcOperStatsValue& cop = c.method.at("c");
  EXPECT_EQ(cop.num_with_error_logs, 1);
  EXPECT_EQ(cop.num_not_http_ok, 0);  // the failures of callers count for chains only
}

TEST_F(OperationStatsTest, RootedAndUnrootedChainsAndLoops) {
  // Rooted, twice: A -> B -> A.
  const Trace rooted = trace("r", {{"A", "a"}, {"B", "b", 0}, {"A", "a", 1}});
  // Unrooted B -> A below a missing parent, under the end-points R/x and R/y.
  const Trace under_x = trace("u1", {{"R", "x"}, {"B", "b", kMissing}, {"A", "a", 1}});
  const Trace under_y = trace("u2", {{"R", "y"}, {"B", "b", kMissing}, {"A", "a", 1}});
  // The rooted chain A -> B -> A once more, but below a missing parent, under R/z.
  const Trace cut = trace("u3", {{"R", "z"}, {"A", "a", kMissing}, {"B", "b", 1}, {"A", "a", 2}});

  const StatsRec rec = add({rooted, rooted, under_x, under_y, cut});
  const CChainStatsMap& chains = rec.stats.at("A").call_chain;
  const CChainStatsValue& loop =
      chains.at(CChainStatsKey{{{"A", "a", kUnk}, {"B", "b", kUnk}, {"A", "a", kUnk}}, "", true});
  EXPECT_EQ(loop.looped, std::vector<std::string>{"A"});
  EXPECT_EQ(loop.count, 3u);
  // A value created by a rooted span stays rooted; the unrooted span's root call is kept.
  EXPECT_TRUE(loop.rooted);
  ASSERT_EQ(loop.expect_root.entries.size(), 1u);
  EXPECT_EQ(loop.expect_root.entries[0].proc_oper, "R/z");

  const CChainStatsValue& tail =
      chains.at(CChainStatsKey{{{"B", "b", kUnk}, {"A", "a", kUnk}}, "", true});
  EXPECT_FALSE(tail.rooted);
  EXPECT_TRUE(tail.looped.empty());
  ASSERT_EQ(tail.expect_root.entries.size(), 2u);
  EXPECT_EQ(tail.expect_root.entries[0].proc_oper, "R/x");
  EXPECT_EQ(tail.expect_root.entries[1].proc_oper, "R/y");
}

TEST_F(OperationStatsTest, UnrecognisedKindsReportedPerChain) {
  add({trace("t", {{"A", "a", kRoot, "internal"}, {"B", "b", 0, "odd"}, {"C", "c", 1, "server"}})});
  // Chains: [A], [A, B], [A, B, C]: "internal" three times, "odd" twice, top-most first.
  const std::string internal = "Invalid value for CallDirection. Observed: \"internal\"";
  const std::string odd = "Invalid value for CallDirection. Observed: \"odd\"";
  EXPECT_EQ(section_lines(report, "Details"),
            (std::vector<std::string>{internal, internal, odd, internal, odd}));
  EXPECT_EQ(
      section_lines(report, "Ingest"),
      (std::vector<std::string>{
          "Issue might be ingest issue: " + internal, "Issue might be ingest issue: " + internal,
          "Issue might be ingest issue: " + odd, "Issue might be ingest issue: " + internal,
          "Issue might be ingest issue: " + odd}));
}

// The definitions, computed the slow, obvious way from the built spans.
struct ChainModel {
  std::vector<std::string> caching;
  std::vector<std::string> details;  // the expected Details lines, in order

  CallDirection direction(const Span& s) {
    if (!s.span_kind) return kUnk;
    const std::string& k = *s.span_kind;
    if (k == "server" || k == "consumer") return kIn;
    if (k == "client" || k == "producer") return kOut;
    details.push_back("Invalid value for CallDirection. Observed: \"" + k + "\"");
    return kUnk;
  }

  // The spans from the top-most ancestor down to span i.
  static std::vector<uint32_t> path(const Spans& spans, uint32_t i) {
    std::vector<uint32_t> up = {i};
    while (spans.items[up.back()].position.is_parent()) {
      up.push_back(spans.items[up.back()].position.index);
    }
    return {up.rbegin(), up.rend()};
  }

  CChainStatsKey key(const Spans& spans, uint32_t i) {
    CChainStatsKey key;
    std::vector<std::string> named;
    for (uint32_t j : path(spans, i)) {
      const Span& s = spans.items[j];
      key.call_chain.push_back(Call{s.process_name(), s.operation_name, direction(s)});
      const std::string& m = s.operation_name;
      const bool skipped = m == "GET" || m == "POST" || m == "HEAD" || m == "QUERY";
      if (!skipped && std::count(caching.begin(), caching.end(), s.process_name()) > 0) {
        named.push_back(s.process_name());
      }
    }
    for (size_t n = 0; n < named.size(); ++n) {
      key.caching_process += (n == 0 ? " [" : ", ") + named[n];
    }
    if (!named.empty()) key.caching_process += "]";
    key.is_leaf = spans.items[i].is_leaf;
    return key;
  }
};

struct ChainFigures {
  uint64_t count = 0;
  int32_t not_ok = 0;
  int32_t with_error = 0;
  bool rooted = false;
  std::vector<int64_t> durations;
  std::vector<int64_t> starts;
};

struct OperationFigures {
  uint64_t count = 0;
  std::set<std::string> traces;
  int32_t not_ok = 0;
  int32_t with_error = 0;
};

// Random traces, added to two records as a run adds each trace to the run's record and to its
// end-point's: both records equal the model, and each other.
TEST_F(OperationStatsTest, RecordsMatchTheDefinitions) {
  const ScopedTzOffset zone(-90);  // start times go to local time and back
  const std::vector<std::string> caching = {"P1", "P3"};
  const char* kinds[] = {"server", "client", "producer", "consumer", "internal"};
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  std::vector<Trace> traces;
  for (int ti = 0; ti < 40; ++ti) {
    std::vector<testing::TreeSpan> spans;
    const int n = 1 + static_cast<int>(next() % 25);
    for (int i = 0; i < n; ++i) {
      testing::TreeSpan s;
      s.service = next() % 11 == 0 ? "" : "P" + std::to_string(next() % 5);
      s.operation = next() % 4 == 0 ? "GET" : "op" + std::to_string(next() % 3);
      s.parent = i == 0 ? kRoot : static_cast<int>(next() % i);
      if (i > 0 && next() % 9 == 0) s.parent = kMissing;
      if (const uint32_t k = next() % 6; k < 5) s.kind = kinds[k];
      s.start = static_cast<int64_t>(next()) * 1000;
      s.duration = next();
      spans.push_back(std::move(s));
    }
    JaegerItem it = tree_item("t" + std::to_string(ti), spans);
    for (JaegerSpan& s : it.spans) {
      if (next() % 6 == 0) s.tags.push_back(status_tag(next() % 2 == 0 ? 200 : 500 + next() % 3));
      if (next() % 7 == 0) s.logs.push_back(error_log("e" + std::to_string(next() % 2)));
    }
    traces.push_back(build(std::move(it)));
  }

  StatsBuilder builder(caching);
  StatsRec run(caching);
  StatsRec endpoint(caching);
  RunReport endpoint_report;
  StatsIndex index;
  for (const Trace& t : traces) {
    builder.take(t);
    builder.add_to(run, report, index);
    builder.add_to(endpoint, endpoint_report, index);
  }

  ChainModel model{caching, {}};
  std::map<std::pair<std::string, CChainStatsKey>, ChainFigures> chains;
  std::map<std::pair<std::string, std::string>, OperationFigures> operations;
  std::map<std::string, std::tuple<uint64_t, uint64_t, uint64_t, std::set<std::string>>> processes;
  for (const Trace& t : traces) {
    for (uint32_t i = 0; i < t.spans.items.size(); ++i) {
      const Span& s = t.spans.items[i];
      bool not_ok = false;
      bool with_error = false;
      for (uint32_t j : ChainModel::path(t.spans, i)) {
        const Span& on_chain = t.spans.items[j];
        not_ok = not_ok || (on_chain.http_status_code && *on_chain.http_status_code != 200);
        for (const Log& log : on_chain.logs) with_error = with_error || log.level == "ERROR";
      }
      ChainFigures& c = chains[{s.process_name(), model.key(t.spans, i)}];
      if (c.count == 0) c.rooted = s.rooted;
      ++c.count;
      c.not_ok += not_ok;
      c.with_error += with_error;
      c.durations.push_back(s.duration_micros);
      c.starts.push_back(datetime_to_micros(s.start_dt));

      OperationFigures& o = operations[{s.process_name(), s.operation_name}];
      ++o.count;
      o.traces.insert(t.trace_id);
      o.not_ok += s.http_status_code && *s.http_status_code != 200;
      o.with_error += std::any_of(s.logs.begin(), s.logs.end(),
                                  [](const Log& log) { return log.level == "ERROR"; });

      auto& [received, outbound, unknown, in_traces] = processes[s.process_name()];
      received += s.span_kind == "server";
      outbound += s.span_kind == "client";
      unknown += s.span_kind != "server" && s.span_kind != "client";
      in_traces.insert(t.trace_id);
    }
  }

  size_t num_chains = 0;
  size_t num_operations = 0;
  for (const auto& [process, stats] : run.stats) {
    const auto& [received, outbound, unknown, in_traces] = processes.at(process);
    EXPECT_EQ(stats.num_received_calls, received) << process;
    EXPECT_EQ(stats.num_outbound_calls, outbound) << process;
    EXPECT_EQ(stats.num_unknown_calls, unknown) << process;
    EXPECT_EQ(stats.num_traces, in_traces.size()) << process;
    for (const auto& [operation, value] : stats.method) {
      ++num_operations;
      const OperationFigures& o = operations.at({process, operation});
      EXPECT_EQ(value.count, o.count) << process << "/" << operation;
      EXPECT_EQ(value.num_traces, o.traces.size()) << process << "/" << operation;
      EXPECT_EQ(value.num_not_http_ok, o.not_ok) << process << "/" << operation;
      EXPECT_EQ(value.num_with_error_logs, o.with_error) << process << "/" << operation;
    }
    for (const auto& [key, value] : stats.call_chain) {
      ++num_chains;
      std::string text;
      append_call_chain_key(text, key.call_chain, key.caching_process, key.is_leaf);
      const auto it = chains.find({process, key});
      ASSERT_NE(it, chains.end()) << text;
      const ChainFigures& c = it->second;
      EXPECT_EQ(value.count, c.count) << text;
      EXPECT_EQ(value.cc_not_http_ok, c.not_ok) << text;
      EXPECT_EQ(value.cc_with_error_logs, c.with_error) << text;
      EXPECT_EQ(value.rooted, c.rooted) << text;
      EXPECT_EQ(value.times.durations(), c.durations) << text;
      EXPECT_EQ(value.times.starts(), c.starts) << text;
      EXPECT_EQ(value.looped, looped_processes(key.call_chain)) << text;
      EXPECT_EQ(value.depth, key.call_chain.size()) << text;
    }
  }
  EXPECT_EQ(num_chains, chains.size());
  EXPECT_EQ(num_operations, operations.size());

  // Every unrecognised kind on a chain is reported once for that chain, top-most first.
  EXPECT_EQ(section_lines(report, "Details"), model.details);
  EXPECT_EQ(section_lines(report, "Ingest").size(), model.details.size());

  // The second record got the same statistics and the same lines.
  std::string run_csv;
  std::string endpoint_csv;
  run.append_csv(run_csv);
  endpoint.append_csv(endpoint_csv);
  EXPECT_EQ(endpoint_csv, run_csv);
  EXPECT_EQ(section_lines(endpoint_report, "Details"), model.details);
}

}  // namespace
}  // namespace vandrel
