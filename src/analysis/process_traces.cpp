#include "analysis/process_traces.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "stats/call_chain/cchain_cache.h"
#include "stats/call_chain/expected_roots.h"
#include "stats/file/dump.h"
#include "stats/file/html/html_report.h"
#include "utils/comma_float.h"
#include "utils/console.h"
#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/quote.h"
#include "utils/report.h"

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
  std::vector<CChainStatsKey> keys;
  for (const auto& [process, stats] : rec.stats) {
    for (const auto& [key, value] : stats.call_chain) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Repairs a record's unrooted chains; returns the number of chains fixed.
uint64_t repair(StatsRec& rec, CChainEndPointCache& cache) {
  uint64_t fixes = 0;
  rec.stats = fix_unrooted_chains(std::move(rec.stats), cache, fixes);
  return fixes;
}

}  // namespace

void write_stats_files(const std::string& csv_path, const StatsRec& rec,
                       const std::string& output_ext) {
  // One buffer for all reports of a run: they are written one after the other, and large.
  thread_local std::string csv;
  csv.clear();
  rec.append_csv(csv);
  if (auto err = write_string_to_file(csv_path, csv)) {
    fatal(fmt::format("Writing to file '{}' failed with error: {}", csv_path, err->description()));
  }
  write_stats(csv_path, rec, output_ext);
}

void process_and_fix_traces(const std::string& folder, CollectedRun run, StatsRecParams params,
                            const std::string& call_chain_folder, const std::string& output_ext,
                            bool html) {
  const size_t num_traces = run.num_traces;

  // Run-wide statistics before the repair (built while reading; their lines belong here).
  const fs::path stats_folder = create_sub_folder(folder, "Stats");
  StatsRec& rec = run.stats;
  rec.num_incomplete_traces = params.num_incomplete_traces;
  rec.num_files = params.num_files;
  replay(std::move(run.stats_report));
  const auto [num_call_chains, init_unrooted] = rec.count_call_chains();
  rec.num_call_chains = num_call_chains;
  rec.init_num_unrooted_cc = init_unrooted;
  params.init_num_unrooted_cc = init_unrooted;
  write_stats_files(path_to_text(stats_folder / "cummulative_trace_stats_uncorrected.csv"), rec,
                    output_ext);
  const int32_t num_source_files = checked_file_count(run.source_files.size());

  // The call-chain folder and the end-point cache.
  report(ReportSection::Details, fmt::format("Input for cc_path = {}", call_chain_folder));
  const fs::path cc_folder = fs::path(call_chain_folder).is_absolute()
                                 ? fs::path(call_chain_folder)
                                 : create_sub_folder(folder, call_chain_folder);
  report(ReportSection::Details,
         fmt::format("Translates to (full) cchain_folder = {}", lossy_utf8(cc_folder.native())));
  CChainEndPointCache cache(cc_folder);
  const StatsRecParams endpoint_params = params;

  // Per end-point: learn the chains of the complete traces, repair the incomplete ones.
  const size_t num_endpoints = run.endpoints.size();
  uint64_t total_incomplete = 0;
  HtmlRunFacts page_facts{folder, {}};
  for (auto& [key, endpoint] : run.endpoints) {
    const uint64_t group_files = endpoint.source_files.size();
    const std::string csv_path = path_to_text(stats_folder / (key + ".csv"));
    const size_t num_incomplete = endpoint.incomplete.size();

    StatsRec ep_rec;
    if (endpoint.has_complete) {
      ep_rec = std::move(endpoint.complete_stats);
      replay(std::move(endpoint.complete_report));
      cache.create_update_entry(key, sorted_call_chain_keys(ep_rec));
    } else {
      print_line("No complete traces, so we can not produce the call-chain file");
      ep_rec = StatsRec(endpoint_params);
    }
    if (num_incomplete > 0) {
      report(ReportSection::Analysis,
             fmt::format("For end-point (root) '{}' found {} incomplete out of {} traces ({}%)",
                         key, num_incomplete, endpoint.num_traces,
                         format_one_decimal(100.0 * static_cast<double>(num_incomplete) /
                                            static_cast<double>(endpoint.num_traces))));
    }
    for (const TraceExt& t : endpoint.incomplete) ep_rec.extend_statistics(t);
    endpoint.incomplete = {};
    const uint64_t ep_init_unrooted = ep_rec.count_call_chains().second;
    const uint64_t ep_fixes = repair(ep_rec, cache);
    const int32_t ep_files = checked_file_count(group_files);
    total_incomplete += num_incomplete;
    ep_rec.num_files = ep_files;
    ep_rec.num_endpoints = 1;
    ep_rec.num_incomplete_traces = num_incomplete;
    const auto [ep_chains, ep_unrooted_after] = ep_rec.count_call_chains();
    ep_rec.num_call_chains = ep_chains;
    ep_rec.init_num_unrooted_cc = ep_init_unrooted;
    ep_rec.num_fixes = ep_fixes;
    ep_rec.num_unrooted_cc_after_fixes = ep_unrooted_after;
    write_stats_files(csv_path, ep_rec, output_ext);
    page_facts.endpoints.push_back({key, endpoint.num_traces, num_incomplete, ep_fixes});
  }
  run.endpoints.clear();

  // Run-wide statistics after the repair.
  if (rec.num_incomplete_traces != total_incomplete) {
    report(ReportSection::Issues,
           fmt::format("The number of incomplete traces was {} but analysis per endpoint showed {} "
                       "incomplete traces",
                       rec.num_incomplete_traces, total_incomplete));
  }
  const uint64_t fixes = repair(rec, cache);
  const auto [chains_after, unrooted_after] = rec.count_call_chains();
  if (chains_after != rec.num_call_chains) {
    report(ReportSection::Issues,
           fmt::format("The number of call_chains was {} after analysis per endpoint (root-path) "
                       "we have {}",
                       rec.num_call_chains, chains_after));
  }
  rec.num_files = num_source_files;
  rec.num_endpoints = num_endpoints;
  rec.num_unrooted_cc_after_fixes = unrooted_after;
  rec.num_fixes = fixes;
  write_stats_files(path_to_text(stats_folder / "cummulative_trace_stats.csv"), rec, output_ext);
  if (html) write_html_report(rec, page_facts);

  // Summary, then the release of the cache writes the changed call-chain files.
  print_line("");
  report(ReportSection::Summary,
         fmt::format("Processed {} traces covering {} end-points  (on average {} traces per "
                     "end-point).",
                     num_traces, num_endpoints,
                     format_one_decimal(static_cast<double>(num_traces) /
                                        static_cast<double>(num_endpoints))));
  report(ReportSection::Summary,
         fmt::format("Observed {} incomplete traces, which is {}% of the total",
                     params.num_incomplete_traces,
                     format_one_decimal(100.0 * static_cast<double>(params.num_incomplete_traces) /
                                        static_cast<double>(num_traces))));
  cache.release();
}

}  // namespace vandrel
