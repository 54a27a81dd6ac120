// Collecting the traces of a run one by one, as they are read: duplicates are dropped as they
// come (the first trace of an id stays), every trace is added to the run-wide statistics right
// away and each complete one, passed on in the same order, to the statistics of its
// end-point's complete traces (EndpointRecords, which may work on a thread of its own), and
// only what the rest of the run still needs is kept: the incomplete traces of each end-point,
// packed (and, when trace text files are asked for, all traces). Report lines of that early
// statistics work are held back, so that they can be added to the report where the run
// reports the records they belong to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "processed/operation_naming.h"
#include "processed/packed_trace.h"
#include "processed/trace.h"
#include "stats/stats_builder.h"
#include "stats/stats_rec.h"
#include "utils/report.h"
#include "utils/text_set.h"

namespace vandrel {

// The traces of one end-point (root call, as its cache key).
struct EndPointTraces {
  bool has_complete = false;
  StatsRec complete_stats;              // over the complete traces, in order
  HeldLines complete_report;            // the lines of building it
  std::vector<PackedTrace> incomplete;  // until the statistics of the end-point are made
  std::unordered_set<uint64_t> source_files;
  size_t num_traces = 0;
};

struct CollectedRun {
  StatsRec stats;  // run-wide, over all traces in order
  HeldLines stats_report;
  // By end-point key. The map has no defined order; end-points are handled in its order.
  std::unordered_map<std::string, EndPointTraces> endpoints;
  std::unordered_set<uint64_t> source_files;
  size_t num_traces = 0;
  uint64_t num_incomplete = 0;
};

class EndpointRecords;

class RunCollector {
 public:
  RunCollector(const std::vector<std::string>& caching_processes, bool keep_traces);

  // Takes the next trace of the run as the trace builder made it, and names it
  // (operation_naming.h) unless it repeats a trace taken before. Returns whether it is a
  // complete trace new to the run, which its end-point's record is to take next
  // (EndpointRecords::add, with `facts`); the collector keeps nothing of it. `facts` are those
  // of the trace's spans when made already, after it was named (with the collector's caching
  // processes), and otherwise made here. With `endpoints` the trace goes into its end-point's
  // record here too, in the same pass over its spans, and nothing is passed on.
  // An incomplete trace is kept packed, in `packed` when that holds it already (made after it
  // was named).
  bool add(Trace& trace, TraceFacts& facts, EndpointRecords* endpoints = nullptr,
           std::optional<PackedTrace>* packed = nullptr);

  // Reports the de-duplication: Summary "Removed ..." and the Details list of removed ids.
  void report_duplicates(size_t num_read, ReportSink& sink) const;

  // All kept traces in order (only when asked to keep them).
  const std::vector<Trace>& kept_traces() const { return kept_; }
  // The id of the first kept trace, if any.
  const std::string* first_trace_id() const { return has_first_ ? &first_id_ : nullptr; }

  CollectedRun take() {
    index_.clear();
    return std::move(run_);
  }

 private:
  std::vector<std::string> caching_processes_;
  bool keep_traces_;
  OperationNaming naming_;  // the second step of building each trace, here before its statistics
  StatsBuilder builder_;
  CollectedRun run_;
  StatsIndex index_;          // of the records of run_, which only builder_ changes until take()
  TextSet seen_;              // the ids of the traces taken
  std::string endpoint_key_;  // of the trace being taken
  std::string removed_ids_;
  size_t num_removed_ = 0;
  std::vector<Trace> kept_;
  bool has_first_ = false;
  std::string first_id_;
};

// The records of the end-points' complete traces: they take the complete traces the collector
// passes on, in its order, and go into the run's end-points once the input is read.
class EndpointRecords {
 public:
  explicit EndpointRecords(const std::vector<std::string>& caching_processes)
      : caching_processes_(caching_processes), builder_(caching_processes) {}

  // Adds a complete trace, named, to the record of its end-point, with the facts of its spans.
  void add(const Trace& trace, const TraceFacts& facts);
  // The record of the trace's end-point, as a target of another builder (which must then
  // be the only one that adds to these records).
  StatsBuilder::Target target_for(const Trace& trace);
  // Moves the records into the end-points of `run` (the collector's), which list them all.
  void move_into(CollectedRun& run);

 private:
  struct Record {
    StatsRec stats;
    HeldLines report;  // the lines of building it
  };
  std::vector<std::string> caching_processes_;
  StatsBuilder builder_;
  std::unordered_map<std::string, Record> records_;  // by end-point key
  StatsIndex index_;          // of the records, which only builder_ changes until move_into
  std::string endpoint_key_;  // of the trace being added
};

}  // namespace vandrel
