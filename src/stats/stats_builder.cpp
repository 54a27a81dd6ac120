/*
 * Adds one trace to one or two statistics records in a single pass over its spans. A take call
 * comes first: it stores the trace and readies its span facts, both of which add_to reads. add_to
 * appends the per-trace columns, resets the state of each target, walks the spans, and raises the
 * trace counts last.
 */
#include "stats/stats_builder.h"

#include <algorithm>

#include "utils/fatal.h"

namespace vandrel {
namespace {

template <typename T>
void sort_unique(std::vector<T*>& items) {
  // Ordered by address, which is enough to bring duplicates together; the order itself never
  // reaches the records.
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

}  // namespace

void StatsBuilder::take(const Trace& trace) {
  trace_ = &trace;
  facts_.build(trace.spans, caching_processes_);
}

void StatsBuilder::take(const Trace& trace, const TraceFacts& facts) {
  trace_ = &trace;
  facts_.use(facts);
}

void StatsBuilder::add_to(std::initializer_list<Target> targets, StatsIndex& index) {
  if (targets.size() > kMaxTargets) fatal("More statistics records than a builder serves");
  const Trace& trace = *trace_;
  for (const Target& target : targets) {
    StatsRec& rec = *target.rec;
    rec.trace_id.push_back(trace.trace_id);
    rec.root_call.push_back(trace.root_call);
    rec.num_spans.push_back(trace.spans.items.size());
    rec.start_dt.push_back(trace.start_dt);
    rec.end_dt.push_back(trace.end_dt);
    rec.duration_micros.push_back(trace.duration_micros);
    rec.time_to_respond_micros.push_back(trace.time_to_respond_micros);
  }
  for (TargetState& state : states_) {
    // last_name points into the spans of an earlier trace, so it has to be nulled. The vectors are
    // moved through the new state to keep their capacity.
    state = TargetState{nullptr, nullptr, std::move(state.processes), std::move(state.operations)};
    state.processes.clear();
    state.operations.clear();
  }

  const Spans& spans = trace.spans;
  facts_.number_calls(index);
  for (uint32_t i = 0; i < spans.items.size(); ++i) {
    const std::string& name = spans.items[i].process_name();
    const HashedText process_key = facts_.process_key(i);
    facts_.prepare_span(spans, i, index);
    TargetState* state = states_;
    for (const Target& target : targets) {
      // Neighbouring spans mostly share their process: skip the map lookup then.
      if (state->last_name == nullptr || *state->last_name != name) {
        ProcessStatsMap& processes = target.rec->stats;
        auto it = processes.find(process_key);
        if (it == processes.end()) it = processes.emplace(name, OperationStats()).first;
        // The pointer outlives later insertions because the map is node-based.
        state->last_stats = &it->second;
        state->last_name = &name;
        state->processes.push_back(state->last_stats);
      }
      state->operations.push_back(
          &facts_.add_prepared(*state->last_stats, trace.root_call, *target.sink, index));
      ++state;
    }
  }

  // Each process and process/operation counts once per trace.
  for (size_t t = 0; t < targets.size(); ++t) {
    TargetState& state = states_[t];
    // Spans in processes A, B, A push three entries; two remain here, so A gains one trace, not
    // two.
    sort_unique(state.processes);
    for (OperationStats* s : state.processes) ++s->num_traces;
    sort_unique(state.operations);
    for (ProcOperStatsValue* v : state.operations) ++v->num_traces;
  }
}

}  // namespace vandrel
