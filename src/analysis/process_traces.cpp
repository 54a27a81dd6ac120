#include "analysis/process_traces.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/stats_file_writer.h"
#include "stats/call_chain/cchain_cache.h"
#include "stats/chain_repair.h"
#include "stats/file/html/html_report.h"
#include "stats/stats_builder.h"
#include "utils/comma_float.h"
#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/quote.h"

namespace vandrel {
namespace fs = std::filesystem;

namespace {

int32_t checked_file_count(uint64_t count) {
  if (count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    fatal("The number of source files does not fit a 32-bit integer");
  }
  return static_cast<int32_t>(count);
}

// The keys of all call-chain statistics of a record, in key order, so the known chains of an
// end-point grow in the same order in every run.
std::vector<CChainStatsKey> sorted_call_chain_keys(const StatsRec& rec) {
  size_t count = 0;
  for (const auto& [process, stats] : rec.stats) count += stats.call_chain.size();
  std::vector<CChainStatsKey> keys;
  keys.reserve(count);
  for (const auto& [process, stats] : rec.stats) {
    for (const auto& [key, value] : stats.call_chain) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The pipeline's lines: passed on to the run report at once, except while a dump is still
// being written behind the pipeline. Then they wait until it was written, and are dropped
// when that failed: the run ends before them, as when one thread writes in turn.
class PipelineLines final : public ReportSink {
 public:
  explicit PipelineLines(RunReport& report) : report_(report) {}
  void report(ReportSection section, std::string_view line) override {
    if (holding_) {
      held_.report(section, line);
    } else {
      report_.report(section, line);
    }
  }
  void print(std::string_view line) override {
    if (holding_) {
      held_.print(line);
    } else {
      report_.print(line);
    }
  }
  // Every line of `lines` not handed on yet, their texts kept where they are when they go to
  // the run report.
  void take(HeldLines&& lines) {
    if (holding_) {
      lines.add_to(held_);
    } else {
      report_.take(std::move(lines));
    }
  }
  void hold() { holding_ = true; }
  void pass_on() {
    report_.take(std::move(held_));
    holding_ = false;
  }
  void drop() {
    held_ = HeldLines();
    holding_ = false;
  }

 private:
  RunReport& report_;
  HeldLines held_;
  bool holding_ = false;
};

// An end-point's record as far as it can be made before the cache (Pipeline::prepare_endpoints).
struct PreparedEndPoint {
  // The keys of its complete traces, in key order, when it has incomplete traces too (they are
  // added here); otherwise taken from its record in its turn, so that only one end-point's
  // copy of its keys is held at a time.
  std::optional<std::vector<CChainStatsKey>> keys;
  uint64_t num_incomplete = 0;
  HeldLines lines;           // of adding its incomplete traces
  std::exception_ptr error;  // a fatal error met adding them
};

// The state of one pipeline run: where its files go and the buffers it reuses.
class Pipeline {
 public:
  Pipeline(const PipelineInput& input, RunReport& report)
      : input_(input),
        report_(report),
        stats_folder_(create_sub_folder(input.folder, "Stats")),
        builder_(input.caching_processes),
        files_(input.output_ext, input.threads),
        page_facts_{input.folder, {}} {}

  // The run-wide record before the repair, as built while reading; written to
  // "cummulative_trace_stats_uncorrected.csv". Returns the counts it was written with.
  RecordCounts write_uncorrected(CollectedRun& run) {
    report_.take(std::move(run.stats_report));
    const auto [num_call_chains, init_unrooted] = run.stats.count_call_chains();
    RecordCounts counts;
    counts.num_files = input_.num_files_read;
    counts.num_incomplete_traces = run.num_incomplete;
    counts.num_call_chains = num_call_chains;
    counts.init_num_unrooted_cc = init_unrooted;
    run.stats.set_counts(counts);
    write(run.stats, "cummulative_trace_stats_uncorrected.csv", OperationsTable::MakeAndKeep);
    kept_table_ = table_counts(run.stats);
    return counts;
  }

  // The call-chain folder: an absolute -c value as it is, a relative one inside the analysed
  // folder, created when missing.
  fs::path call_chain_folder() {
    const std::string& value = input_.call_chain_folder;
    report_.report(ReportSection::Details, fmt::format("Input for cc_path = {}", value));
    const fs::path folder =
        fs::path(value).is_absolute() ? fs::path(value) : create_sub_folder(input_.folder, value);
    report_.report(ReportSection::Details, fmt::format("Translates to (full) cchain_folder = {}",
                                                       lossy_utf8(folder.native())));
    return folder;
  }

  // What each end-point's record gets before the cache is needed: where it has incomplete
  // traces, the keys its complete traces teach the cache, then those traces added. It only reads
  // and writes the end-points' own records (lines held, a fatal error kept for its turn), so it is
  // done while the dump of the run-wide record is still being written.
  std::vector<PreparedEndPoint> prepare_endpoints(CollectedRun& run) {
    std::vector<PreparedEndPoint> prepared;
    prepared.reserve(run.endpoints.size());
    for (auto& [key, endpoint] : run.endpoints) {
      PreparedEndPoint& p = prepared.emplace_back();
      p.num_incomplete = endpoint.incomplete.size();
      if (endpoint.has_complete) {
        if (!endpoint.incomplete.empty()) p.keys = sorted_call_chain_keys(endpoint.complete_stats);
      } else {
        endpoint.complete_stats = StatsRec(input_.caching_processes);
      }
      try {
        StatsIndex index;  // of this end-point's record, while its incomplete traces are added
        for (const PackedTrace& trace : endpoint.incomplete) {
          builder_.add(endpoint.complete_stats, trace.unpack(), p.lines, index);
        }
      } catch (const FatalError&) {
        p.error = std::current_exception();
      }
      endpoint.incomplete = {};
    }
    return prepared;
  }

  // One end-point, as prepared: its complete traces teach the cache their chains, its record
  // (with the incomplete traces added) is repaired and written. Returns its number of
  // incomplete traces.
  uint64_t process_endpoint(const std::string& key, EndPointTraces& endpoint,
                            PreparedEndPoint& prepared, CChainEndPointCache& cache) {
    const uint64_t num_files = endpoint.source_files.size();
    const std::string csv_path = path_to_text(stats_folder_ / (key + ".csv"));
    const uint64_t num_incomplete = prepared.num_incomplete;

    StatsRec rec = std::move(endpoint.complete_stats);
    if (endpoint.has_complete) {
      report_.take(std::move(endpoint.complete_report));
      if (files_.unsettled()) learned_ = Learned{&cache, cache.save_entry(key)};
      cache.create_update_entry(
          key, prepared.keys ? std::move(*prepared.keys) : sorted_call_chain_keys(rec));
      prepared.keys.reset();
    } else {
      report_.print("No complete traces, so we can not produce the call-chain file");
    }
    if (num_incomplete > 0) {
      report_.report(
          ReportSection::Analysis,
          fmt::format("For end-point (root) '{}' found {} incomplete out of {} traces ({}%)", key,
                      num_incomplete, endpoint.num_traces,
                      format_one_decimal(100.0 * static_cast<double>(num_incomplete) /
                                         static_cast<double>(endpoint.num_traces))));
    }
    report_.take(std::move(prepared.lines));
    if (prepared.error) std::rethrow_exception(prepared.error);

    RecordCounts counts;
    counts.init_num_unrooted_cc = rec.count_call_chains().second;
    counts.num_fixes = repair_unrooted_chains(rec, cache, report_);
    counts.num_files = checked_file_count(num_files);
    counts.num_endpoints = 1;
    counts.num_incomplete_traces = num_incomplete;
    std::tie(counts.num_call_chains, counts.num_unrooted_cc_after_fixes) = rec.count_call_chains();
    rec.set_counts(counts);
    write_kept(std::move(rec), csv_path);
    page_facts_.endpoints.push_back({key, endpoint.num_traces, num_incomplete, counts.num_fixes});
    return num_incomplete;
  }

  // The run-wide record after the repair, written to "cummulative_trace_stats.csv".
  void write_corrected(StatsRec& rec, RecordCounts counts, uint64_t total_incomplete,
                       int32_t num_source_files, uint64_t num_endpoints,
                       CChainEndPointCache& cache) {
    // The last end-point's dump is settled first: then no end-point's chains change any more
    // (a failed dump puts them back), and the call-chain files are written while this record
    // is repaired.
    settle();
    start_writing_call_chain_files(cache);
    if (counts.num_incomplete_traces != total_incomplete) {
      report_.report(ReportSection::Issues,
                     fmt::format("The number of incomplete traces was {} but analysis per "
                                 "endpoint showed {} incomplete traces",
                                 counts.num_incomplete_traces, total_incomplete));
    }
    counts.num_fixes = repair_unrooted_chains(rec, cache, report_);
    const auto [chains_after, unrooted_after] = rec.count_call_chains();
    if (chains_after != counts.num_call_chains) {
      report_.report(ReportSection::Issues,
                     fmt::format("The number of call_chains was {} after analysis per endpoint "
                                 "(root-path) we have {}",
                                 counts.num_call_chains, chains_after));
    }
    counts.num_files = num_source_files;
    counts.num_endpoints = num_endpoints;
    counts.num_unrooted_cc_after_fixes = unrooted_after;
    rec.set_counts(counts);
    // The repair left the process/operation table as it was written before the repair.
    write(rec, "cummulative_trace_stats.csv",
          kept_table_ == table_counts(rec) ? OperationsTable::Kept : OperationsTable::Make);
    settle();
    if (input_.html) write_html_report(rec, page_facts_);
  }

  void report_summary(size_t num_traces, uint64_t num_endpoints, uint64_t num_incomplete) {
    report_.print("");
    report_.report(ReportSection::Summary,
                   fmt::format("Processed {} traces covering {} end-points  (on average {} traces "
                               "per end-point).",
                               num_traces, num_endpoints,
                               format_one_decimal(static_cast<double>(num_traces) /
                                                  static_cast<double>(num_endpoints))));
    report_.report(
        ReportSection::Summary,
        fmt::format("Observed {} incomplete traces, which is {}% of the total", num_incomplete,
                    format_one_decimal(100.0 * static_cast<double>(num_incomplete) /
                                       static_cast<double>(num_traces))));
  }

  // Waits for the dump still being written, if any: raises its error, with what was done
  // since it began undone (lines dropped, an end-point's learned chains put back), or passes
  // the held lines on.
  void settle() {
    try {
      files_.settle();
    } catch (...) {
      report_.drop();
      if (learned_) learned_->cache->restore(std::move(learned_->before));
      learned_.reset();
      throw;
    }
    learned_.reset();
    report_.pass_on();
  }

  // Where the end-point cache writes its lines, in order with the pipeline's.
  ReportSink& lines() { return report_; }

  // Waits for the call-chain files written apart, if any; what writing them came to.
  CChainFilesWritten call_chain_files_written() {
    if (call_chain_files_.joinable()) call_chain_files_.join();
    return std::exchange(call_chain_files_outcome_, {});
  }

  ~Pipeline() {
    if (call_chain_files_.joinable()) call_chain_files_.join();
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

 private:
  // The call-chain files are made durable (fsync), and the disk then first writes everything
  // it was given before: the statistics files, written with direct I/O. With two threads the
  // changed files are written on a thread of their own while the run-wide record is repaired
  // and written, rather than waited for at the end. Nothing is reported meanwhile: a
  // failure and the files kept are told where the cache is released, as when the files are
  // written there.
  void start_writing_call_chain_files(CChainEndPointCache& cache) {
    if (input_.threads < 2) return;
    call_chain_files_ =
        std::thread([this, folder = cache.folder(), files = cache.take_changed_files()] {
          try {
            call_chain_files_outcome_ = write_call_chain_files(folder, files);
          } catch (...) {
            call_chain_files_outcome_.failure = std::current_exception();
          }
        });
  }

  using OperationsTable = StatsFileWriter::OperationsTable;

  // What the process/operation table of the run-wide record depends on besides its
  // operations: its counts of files and traces.
  static std::pair<int32_t, size_t> table_counts(const StatsRec& rec) {
    return {rec.num_files, rec.trace_id.size()};
  }

  // A run-wide record: it must stay as it is until the next settle.
  void write(const StatsRec& rec, const char* file_name, OperationsTable operations) {
    start_writing(rec, path_to_text(stats_folder_ / file_name), nullptr, operations);
  }
  // An end-point's record: kept here until the next settle.
  void write_kept(StatsRec&& rec, const std::string& csv_path) {
    start_writing(rec, csv_path, &rec, OperationsTable::Make);
  }
  // The report is made while the dump before may still be being written; the files come
  // after that one was, and the dump of `rec` may go on behind the pipeline.
  void start_writing(const StatsRec& rec, const std::string& csv_path, StatsRec* keep,
                     OperationsTable operations) {
    files_.make_csv(rec, operations);
    settle();
    const StatsRec* written = &rec;
    if (keep) {
      kept_ = std::move(*keep);
      written = &kept_;
    }
    files_.write(csv_path, *written);
    if (files_.unsettled()) report_.hold();
  }

  const PipelineInput& input_;
  PipelineLines report_;
  const fs::path stats_folder_;
  StatsBuilder builder_;
  // An end-point's chains learned while the dump before may still fail.
  struct Learned {
    CChainEndPointCache* cache;
    CChainEndPointCache::SavedEntry before;
  };
  std::optional<Learned> learned_;
  // The counts the run-wide record's process/operation table was made with before the repair.
  std::optional<std::pair<int32_t, size_t>> kept_table_;
  StatsRec kept_;                 // the end-point record whose dump may still be being written
  StatsFileWriter files_;         // (after `kept_`: waits for the dump before the record goes)
  HtmlRunFacts page_facts_;       // what the page shows of the end-points besides their statistics
  std::thread call_chain_files_;  // (joined when the pipeline ends at the latest)
  CChainFilesWritten call_chain_files_outcome_;
};

}  // namespace

void process_and_fix_traces(const PipelineInput& input, CollectedRun run, RunReport& report) {
  Pipeline pipeline(input, report);
  const RecordCounts uncorrected = pipeline.write_uncorrected(run);
  std::vector<PreparedEndPoint> prepared = pipeline.prepare_endpoints(run);
  // The call-chain folder is made next: the dump before it must have been written.
  pipeline.settle();
  const int32_t num_source_files = checked_file_count(run.source_files.size());
  CChainEndPointCache cache(pipeline.call_chain_folder(), pipeline.lines());
  // On a fatal error from here on, the changed call-chain files are still written.
  try {
    try {
      uint64_t total_incomplete = 0;
      const uint64_t num_endpoints = run.endpoints.size();
      size_t i = 0;
      for (auto& [key, endpoint] : run.endpoints) {
        total_incomplete += pipeline.process_endpoint(key, endpoint, prepared[i++], cache);
      }
      run.endpoints.clear();
      pipeline.write_corrected(run.stats, uncorrected, total_incomplete, num_source_files,
                               num_endpoints, cache);
      pipeline.report_summary(run.num_traces, num_endpoints, run.num_incomplete);
    } catch (const FatalError&) {
      // A dump still being written failed before this error would have been met.
      pipeline.settle();
      throw;
    }
  } catch (const FatalError& error) {
    cache.release_after(error, pipeline.call_chain_files_written());
  }
  cache.release(pipeline.call_chain_files_written());
}

}  // namespace vandrel
