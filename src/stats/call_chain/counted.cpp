/*
 * Counts codes and texts in a list that is scanned while short and indexed once it outgrows
 * kScanLimit. The index stores positions in the list, which stay valid because entries are only
 * appended, never removed or reordered. map() replays the list into a hash map, and merging walks
 * that order.
 */
#include "stats/call_chain/counted.h"

#include <utility>

namespace vandrel {

void Counted<int16_t>::add(int16_t code, uint64_t n) {
  if (index_) {
    // One lookup both finds and inserts. The stored position is the current size, so the entry
    // must be appended right after.
    auto [it, inserted] = index_->try_emplace(code, static_cast<uint32_t>(entries_.size()));
    if (inserted) {
      entries_.push_back(Entry{code, n});
    } else {
      entries_[it->second].count += n;
    }
    return;
  }
  for (Entry& entry : entries_) {
    if (entry.code == code) {
      entry.count += n;
      return;
    }
  }
  entries_.push_back(Entry{code, n});
  // The 17th distinct code builds the index over all the entries; from then on the scan is
  // skipped.
  if (entries_.size() > kScanLimit) {
    index_ = std::make_unique<std::unordered_map<int16_t, uint32_t>>();
    for (uint32_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].code, i);
  }
}

std::unordered_map<int16_t, uint64_t> Counted<int16_t>::map() const {
  // Not reserved on purpose of order: a different bucket count could change the order in which
  // for_each lists the codes.
  std::unordered_map<int16_t, uint64_t> map;
  for (const Entry& entry : entries_) map[entry.code] = entry.count;
  return map;
}

void merge_counted(Counted<int16_t>& into, const Counted<int16_t>& from) {
  from.for_each([&](int16_t code, uint64_t count) { into.add(code, count); });
}

void Counted<std::string>::add(HashedText text, uint64_t n) {
  if (index_) {
    // Different texts can share a hash, so the index is a multimap and the text itself decides.
    const auto [first, last] = index_->equal_range(text.hash);
    for (auto it = first; it != last; ++it) {
      if (entries_[it->second].text == text.text) {
        entries_[it->second].count += n;
        return;
      }
    }
    index_->emplace(text.hash, static_cast<uint32_t>(entries_.size()));
    entries_.push_back(Entry{std::string(text.text), text.hash, n});
    return;
  }
  for (Entry& entry : entries_) {
    // Comparing hashes first spares most text comparisons; the caller's hash must therefore be the
    // text_hash of the text.
    if (entry.hash == text.hash && entry.text == text.text) {
      entry.count += n;
      return;
    }
  }
  entries_.push_back(Entry{std::string(text.text), text.hash, n});
  if (entries_.size() > kScanLimit) {
    index_ = std::make_unique<std::unordered_multimap<size_t, uint32_t>>();
    for (uint32_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].hash, i);
  }
}

CountedTexts Counted<std::string>::map() const {
  CountedTexts map;
  for (const Entry& entry : entries_) map.emplace(entry.text, entry.count);
  return map;
}

void merge_counted(Counted<std::string>& into, const Counted<std::string>& from) {
  from.for_each([&](const std::string& text, uint64_t count) { into.add(text, count); });
}

}  // namespace vandrel
