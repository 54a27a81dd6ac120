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
#include "utils/comma_float.h"
#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/quote.h"
#include "utils/report.h"

namespace vandrel {
namespace fs = std::filesystem;

namespace {

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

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

StatsRec build_stats(const std::vector<TraceExt>& traces, const StatsRecParams& params) {
  StatsRec rec(params);
  for (const TraceExt& trace : traces) rec.extend_statistics(trace);
  return rec;
}

void write_stats_files(const std::string& csv_path, const StatsRec& rec,
                       const std::string& output_ext) {
  const std::string csv = rec.to_csv_string();
  if (auto err = write_string_to_file(csv_path, csv)) {
    fatal(fmt::format("Writing to file '{}' failed with error: {}", csv_path, err->description()));
  }
  write_stats(csv_path, rec, output_ext);
}

uint64_t count_source_files(const std::vector<TraceExt>& traces) {
  std::unordered_set<uint64_t> files;
  for (const TraceExt& t : traces) files.insert(t.trace.source_file_id);
  return files.size();
}

void process_and_fix_traces(const std::string& folder, std::vector<TraceExt> traces,
                            StatsRecParams params, const std::string& call_chain_folder,
                            const std::string& output_ext) {
  const size_t num_traces = traces.size();

  // Run-wide statistics before the repair.
  const fs::path stats_folder = create_sub_folder(folder, "Stats");
  StatsRec rec = build_stats(traces, params);
  const auto [num_call_chains, init_unrooted] = rec.count_call_chains();
  rec.num_call_chains = num_call_chains;
  rec.init_num_unrooted_cc = init_unrooted;
  params.init_num_unrooted_cc = init_unrooted;
  write_stats_files(path_to_text(stats_folder / "cummulative_trace_stats_uncorrected.csv"), rec,
                    output_ext);
  const int32_t num_source_files = checked_file_count(count_source_files(traces));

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
  std::unordered_map<std::string, std::vector<TraceExt>> groups;
  for (TraceExt& t : traces) {
    groups[CChainEndPointCache::str_to_cache_key(t.trace.root_call)].push_back(std::move(t));
  }
  traces.clear();
  traces.shrink_to_fit();
  const size_t num_endpoints = groups.size();
  uint64_t total_incomplete = 0;
  for (auto& [key, group] : groups) {
    const uint64_t group_files = count_source_files(group);
    const std::string csv_path = path_to_text(stats_folder / (key + ".csv"));
    std::vector<TraceExt> complete;
    std::vector<TraceExt> incomplete;
    for (TraceExt& t : group)
      (t.trace.is_incomplete() ? incomplete : complete).push_back(std::move(t));
    group.clear();
    group.shrink_to_fit();

    StatsRec ep_rec;
    if (!complete.empty()) {
      ep_rec = build_stats(complete, endpoint_params);
      cache.create_update_entry(key, sorted_call_chain_keys(ep_rec));
    } else {
      print_line("No complete traces, so we can not produce the call-chain file");
      ep_rec = StatsRec(endpoint_params);
    }
    const size_t group_size = complete.size() + incomplete.size();
    complete.clear();
    complete.shrink_to_fit();
    if (!incomplete.empty()) {
      report(ReportSection::Analysis,
             fmt::format("For end-point (root) '{}' found {} incomplete out of {} traces ({}%)",
                         key, incomplete.size(), group_size,
                         format_one_decimal(100.0 * static_cast<double>(incomplete.size()) /
                                            static_cast<double>(group_size))));
    }
    for (const TraceExt& t : incomplete) ep_rec.extend_statistics(t);
    const uint64_t ep_init_unrooted = ep_rec.count_call_chains().second;
    const uint64_t ep_fixes = repair(ep_rec, cache);
    const int32_t ep_files = checked_file_count(group_files);
    total_incomplete += incomplete.size();
    ep_rec.num_files = ep_files;
    ep_rec.num_endpoints = 1;
    ep_rec.num_incomplete_traces = incomplete.size();
    const auto [ep_chains, ep_unrooted_after] = ep_rec.count_call_chains();
    ep_rec.num_call_chains = ep_chains;
    ep_rec.init_num_unrooted_cc = ep_init_unrooted;
    ep_rec.num_fixes = ep_fixes;
    ep_rec.num_unrooted_cc_after_fixes = ep_unrooted_after;
    incomplete.clear();
    incomplete.shrink_to_fit();
    write_stats_files(csv_path, ep_rec, output_ext);
  }
  groups.clear();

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
