/*
 * Completes call chains whose spans lack their root, using the chains known for the end-point they
 * probably came from. repair_process_chains empties the map into rooted and unrooted lists,
 * repairs the unrooted keys outside the map, and puts everything back, merging entries whose keys
 * have become equal. For a repair, best_root picks the end-point, the cache supplies its chains,
 * and remap_call_chain replaces the key's chain if the match is clear enough. Entries that cannot
 * be repaired return under their old key, so no counts are lost.
 */
#include "stats/call_chain/expected_roots.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace vandrel {
namespace {

using Entry = std::pair<CChainStatsKey, CChainStatsValue>;

int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Adds each root's count as add_root would, one call at a time: same text raises the entry
// found first, a new text is appended.
void merge_roots(ExpectedRoots& into, ExpectedRoots&& from) {
  for (ExpectedRoot& root : from.entries) {
    auto it = std::find_if(into.entries.begin(), into.entries.end(),
                           [&](const ExpectedRoot& e) { return e.proc_oper == root.proc_oper; });
    if (it != into.entries.end()) {
      it->count += root.count;
    } else {
      // Appending keeps the held roots ahead of the new ones, which matters to best_root when
      // counts are equal.
      into.entries.push_back(std::move(root));
    }
  }
}

// Folds `from` into the entry already held under the same key: every span's data is kept;
// the key, depth and looped list of the held entry stay.
void merge_value(CChainStatsValue& into, CChainStatsValue&& from) {
  into.count += from.count;
  into.times.append(from.times);
  // One rooted side is enough, so a repaired entry merged with an unrooted one stays rooted.
  into.rooted = into.rooted || from.rooted;
  merge_roots(into.expect_root, std::move(from.expect_root));
  into.cc_not_http_ok = wrapping_add(into.cc_not_http_ok, from.cc_not_http_ok);
  into.cc_with_error_logs = wrapping_add(into.cc_with_error_logs, from.cc_with_error_logs);
  merge_counted(into.http_not_ok, from.http_not_ok);
  merge_counted(into.error_logs, from.error_logs);
}

void insert_or_merge(CChainStatsMap& map, Entry&& entry) {
  // try_emplace leaves its arguments untouched when the key exists, so entry.second is still whole
  // for the merge below. emplace gives no such promise.
  auto [it, inserted] = map.try_emplace(std::move(entry.first), std::move(entry.second));
  if (!inserted) merge_value(it->second, std::move(entry.second));
}

// The root call of the end-point the unrooted spans most likely came from: the expected
// root with the highest count, the earliest among equals.
const std::string* best_root(const ExpectedRoots& roots, ReportSink& sink) {
  if (roots.entries.empty()) return nullptr;
  if (roots.entries.size() > 1) {
    sink.print(fmt::format("Select best key out of {} end-points", roots.entries.size()));
  }
  const ExpectedRoot* best = &roots.entries.front();
  for (const ExpectedRoot& root : roots.entries) {
    // The strict comparison keeps the earliest of equals: counts 3, 5, 5 select the second entry.
    if (root.count > best->count) best = &root;
  }
  return &best->proc_oper;
}

// Repairs the unrooted entries of one process in place; the number of failures.
uint64_t repair_entries(std::vector<Entry>& unrooted, CChainEndPointCache& cache,
                        uint64_t& num_fixes, ReportSink& sink) {
  uint64_t failures = 0;
  for (auto& [key, value] : unrooted) {
    const std::string* root = best_root(value.expect_root, sink);
    const EndPointCChains* known =
        root ? cache.get_entry(CChainEndPointCache::str_to_cache_key(*root)) : nullptr;
    // Null covers both an entry without expected roots and an end-point for which no chains could
    // be loaded.
    if (known == nullptr) {
      sink.print("Failed to find call-chain");
      ++failures;
      continue;
    }
    if (!remap_call_chain(key, *known, sink)) {
      ++failures;
      continue;
    }
    // num_fixes is only added to here, never reset, so it runs on over calls that share the
    // counter, while `failures` covers this process alone.
    ++num_fixes;
    value.rooted = true;
    // The value now describes the full chain.
    value.depth = key.call_chain.size();
    value.looped = looped_processes(key.call_chain);
  }
  return failures;
}

std::string depth_list(const std::vector<Entry>& entries) {
  std::string out = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ", ";
    // Gives text such as "[2, 3]", in list order.
    out += std::to_string(entries[i].second.depth);
  }
  out += ']';
  return out;
}

}  // namespace

bool remap_call_chain(CChainStatsKey& key, const EndPointCChains& known_chains, ReportSink& sink) {
  CallChain& call_chain = key.call_chain;
  const size_t n = call_chain.size();
  const CChainStatsKey* matches[2] = {nullptr, nullptr};
  size_t num_matches = 0;
  for (const CChainStatsKey& known : known_chains.chains) {
    const CallChain& chain = known.call_chain;
    // A known chain matches when it ends with the calls of this one: [B/y, C/z] matches [A/x, B/y,
    // C/z], and an identical chain matches too. The size test must come first, since std::equal
    // reads n calls from the known chain. The caching process is not compared.
    if (chain.size() < n || !std::equal(call_chain.rbegin(), call_chain.rend(), chain.rbegin())) {
      continue;
    }
    // Two candidates are enough to choose from, but counting goes on because the total decides the
    // outcome and is reported.
    if (num_matches < 2) matches[num_matches] = &known;
    ++num_matches;
  }
  if (num_matches == 0) return false;
  if (num_matches > 2) {
    sink.report(ReportSection::Details,
                fmt::format("NO FIX: {} matches found for non-rooted '{}'", num_matches,
                            call_chain_diagnostic(call_chain)));
    return false;
  }
  const CChainStatsKey* chosen = matches[0];
  // With two matches the leaf flag decides: if the key is no leaf and the first match is one, the
  // second is taken. If the first agrees, it stays.
  if (num_matches == 2 && chosen->is_leaf != key.is_leaf) chosen = matches[1];
  // The flag follows the chosen chain, so a single match can change it.
  key.is_leaf = chosen->is_leaf;
  // Copied, as the known chain stays in the cache. This changes what the key hashes to, so the key
  // must not sit in a map at this point.
  call_chain = chosen->call_chain;
  return true;
}

void repair_process_chains(std::string_view process, CChainStatsMap& chains,
                           CChainEndPointCache& cache, uint64_t& num_fixes, ReportSink& sink) {
  std::vector<Entry> rooted;
  std::vector<Entry> unrooted;
  // Read before the loop below drains the map.
  const size_t total = chains.size();
  while (!chains.empty()) {
    // Keys inside the map are const; extracting the node allows the key to be moved out and later
    // changed.
    auto cc = chains.extract(chains.begin());
    auto& list = cc.mapped().rooted ? rooted : unrooted;
    list.emplace_back(std::move(cc.key()), std::move(cc.mapped()));
  }

  if (!unrooted.empty()) {
    // The depths are listed before the repair, which overwrites them with those of the full
    // chains.
    sink.report(ReportSection::Details,
                fmt::format("For key '{}'  found {} non-rooted out of {} traces with call-chain "
                            "depths {}",
                            process, unrooted.size(), total, depth_list(unrooted)));
    const uint64_t failures = repair_entries(unrooted, cache, num_fixes, sink);
    if (failures > 0) {
      sink.report(ReportSection::Details,
                  fmt::format("Failed to fix {} chains out of {} non-rooted chains. ({} fixes "
                              "applied succesful)",
                              failures, unrooted.size(), num_fixes));
    }
  }

  // Rooted entries go in first, so when a repaired chain equals one of them, the rooted entry is
  // the one held and keeps its depth and looped list. Two unrooted entries repaired to the same
  // chain are merged likewise.
  for (Entry& entry : rooted) insert_or_merge(chains, std::move(entry));
  for (Entry& entry : unrooted) insert_or_merge(chains, std::move(entry));
}

}  // namespace vandrel
