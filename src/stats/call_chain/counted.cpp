/*
 * Counts status codes and texts in a list that is scanned while short and indexed once it passes
 * kScanLimit. Entries are only appended or raised, never removed or moved to another position, so
 * the positions in the index stay valid. Both versions of add follow the same path, and map and
 * merge_counted build on the list's order.
 */
#include "stats/call_chain/counted.h"

#include <utility>

namespace vandrel {

void Counted<int16_t>::add(int16_t code, uint64_t n) {
  if (!body_) body_ = std::make_unique<Body>();
  std::vector<Entry>& entries = body_->entries;
  auto& index = body_->index;
  if (index) {
    // The size before the push is the position the new entry will get, so index and list agree.
    auto [it, inserted] = index->try_emplace(code, static_cast<uint32_t>(entries.size()));
    if (inserted) {
      entries.push_back(Entry{code, n});
    } else {
      entries[it->second].count += n;
    }
    return;
  }
  for (Entry& entry : entries) {
    if (entry.code == code) {
      entry.count += n;
      return;
    }
  }
  entries.push_back(Entry{code, n});
  // With a limit of 16, the 17th distinct code builds the index over all entries so far; from then
  // on the scan is not used.
  if (entries.size() > kScanLimit) {
    index = std::make_unique<std::unordered_map<int16_t, uint32_t>>();
    for (uint32_t i = 0; i < entries.size(); ++i) index->emplace(entries[i].code, i);
  }
}

std::unordered_map<int16_t, uint64_t> Counted<int16_t>::map() const {
  std::unordered_map<int16_t, uint64_t> map;
  if (!body_) return map;
  for (const Entry& entry : body_->entries) map[entry.code] = entry.count;
  return map;
}

void merge_counted(Counted<int16_t>& into, const Counted<int16_t>& from) {
  from.for_each([&](int16_t code, uint64_t count) { into.add(code, count); });
}

void Counted<std::string>::add(HashedText text, uint64_t n) {
  if (!body_) body_ = std::make_unique<Body>();
  std::vector<Entry>& entries = body_->entries;
  auto& index = body_->index;
  if (index) {
    // Different texts can share a hash, hence a multimap and a comparison of the text itself for
    // each candidate.
    const auto [first, last] = index->equal_range(text.hash);
    for (auto it = first; it != last; ++it) {
      if (entries[it->second].text == text.text) {
        entries[it->second].count += n;
        return;
      }
    }
    index->emplace(text.hash, static_cast<uint32_t>(entries.size()));
    entries.push_back(Entry{std::string(text.text), text.hash, n});
    return;
  }
  for (Entry& entry : entries) {
    // Comparing hashes first avoids most text comparisons.
    if (entry.hash == text.hash && entry.text == text.text) {
      entry.count += n;
      return;
    }
  }
  entries.push_back(Entry{std::string(text.text), text.hash, n});
  if (entries.size() > kScanLimit) {
    index = std::make_unique<std::unordered_multimap<size_t, uint32_t>>();
    for (uint32_t i = 0; i < entries.size(); ++i) index->emplace(entries[i].hash, i);
  }
}

// Inserts in order of first sight, on which the map's own listing order depends.
CountedTexts Counted<std::string>::map() const {
  CountedTexts map;
  if (!body_) return map;
  for (const Entry& entry : body_->entries) map.emplace(entry.text, entry.count);
  return map;
}

// Adds whole counts, not single occurrences: 3 in `into` and 4 in `from` give 7.
void merge_counted(Counted<std::string>& into, const Counted<std::string>& from) {
  from.for_each([&](const std::string& text, uint64_t count) { into.add(text, count); });
}

}  // namespace vandrel
