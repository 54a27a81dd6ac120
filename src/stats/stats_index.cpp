/*
 * Gives calls and labels small numbers, and finds the statistics value of an operation or chain
 * from those numbers and the address of the map it belongs to. A find that returns nullptr is
 * meant to be followed by an insert of the value under the same key, after which later finds
 * succeed. Entries are never removed one by one, which is what lets a probe stop at the first
 * empty slot.
 */
#include "stats/stats_index.h"

#include <algorithm>
#include <utility>

namespace vandrel {
namespace {

// Chains are a few words long: compared in line rather than by a call to memcmp.
bool same_words(const uint32_t* stored, std::span<const uint32_t> words) {
  // The stored words carry no length of their own, so the caller compares the lengths first.
  for (size_t i = 0; i < words.size(); ++i) {
    if (stored[i] != words[i]) return false;
  }
  return true;
}

// Open addressing with linear probing over tables of a power-of-two size, at most half full.
uint64_t spread(uint64_t h) {
  // The tables use only the low bits of a hash. Addresses are aligned and have low bits that
  // hardly vary, so the high bits are mixed into them here.
  h ^= h >> 31;
  h *= 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 32);
}

uint64_t of_pointer(const void* p) {
  return spread(reinterpret_cast<uintptr_t>(p));
}

template <typename Slot>
bool must_grow(const std::vector<Slot>& slots, size_t count) {
  // Counts the entry about to be added: with 16 slots the eighth still fits (2 * 8 = 16), while
  // the ninth makes the table grow. The empty slots this leaves are what end each probing loop.
  return 2 * (count + 1) > slots.size();
}

// The table twice as large (16 slots at first), its slots placed again by `place`.
template <typename Slot, typename Place>
void grow(std::vector<Slot>& slots, Place&& place) {
  // The new table is in its member before any slot is placed, because place writes through that
  // member. It is handed the empty slots too and has to skip them.
  std::vector<Slot> old =
      std::exchange(slots, std::vector<Slot>(std::max<size_t>(16, 2 * slots.size())));
  for (const Slot& slot : old) place(slot);
}

}  // namespace

uint32_t StatsIndex::call_number(const CallRef& call) {
  // Done even when the call turns out to be known, so the table is never empty when the mask is
  // taken from its size.
  if (must_grow(call_slots_, calls_.size())) {
    grow(call_slots_, [&](const CallSlot& slot) {
      if (slot.number == 0) return;
      const size_t mask = call_slots_.size() - 1;
      size_t i = spread(slot.hash) & mask;
      while (call_slots_[i].number != 0) i = (i + 1) & mask;
      call_slots_[i] = slot;
    });
  }
  const size_t mask = call_slots_.size() - 1;
  for (size_t i = spread(call.hash) & mask;; i = (i + 1) & mask) {
    CallSlot& slot = call_slots_[i];
    if (slot.number == 0) {
      // The texts are copied, so a number outlasts the strings that the CallRef refers to.
      calls_.push_back(
          Call{std::string(call.process), std::string(call.method), call.call_direction});
      // Taken after the push, so the first call gets 1 and 0 remains the mark of an empty slot.
      slot = CallSlot{call.hash, static_cast<uint32_t>(calls_.size())};
      return slot.number;
    }
    if (slot.hash != call.hash) continue;
    const Call& known = calls_[slot.number - 1];
    // Different calls can share a hash, so only equal content settles it.
    if (known.call_direction == call.call_direction && known.method == call.method &&
        known.process == call.process) {
      return slot.number;
    }
  }
}

uint32_t StatsIndex::label_number(std::string_view label) {
  if (label.empty()) return 0;
  auto it = labels_.find(label);
  if (it == labels_.end()) {
    // Labels are never erased, so the size plus one is always unused; the first label gets 1.
    it = labels_.emplace(std::string(label), static_cast<uint32_t>(labels_.size() + 1)).first;
  }
  return it->second;
}

CChainStatsValue* StatsIndex::find(const CChainStatsMap& map, const ChainWords& chain) const {
  // Without slots the mask would wrap to the largest size_t and the probe would read out of
  // bounds.
  if (chain_slots_.empty()) return nullptr;
  const size_t mask = chain_slots_.size() - 1;
  // The map's address joins the hash, so one chain met in two records has a separate entry for
  // each.
  for (size_t i = spread(chain.hash ^ of_pointer(&map)) & mask;; i = (i + 1) & mask) {
    const ChainSlot& slot = chain_slots_[i];
    if (slot.map == nullptr) return nullptr;
    if (slot.hash == chain.hash && slot.map == &map && slot.num_words == chain.words.size() &&
        same_words(words_.data() + slot.words_at, chain.words)) {
      return slot.value;
    }
  }
}

// Does not look for an existing entry, so the chain must be one that find has just missed in this
// map.
void StatsIndex::insert(const CChainStatsMap& map, const ChainWords& chain,
                        CChainStatsValue& value) {
  const auto place = [&](const ChainSlot& slot) {
    if (slot.map == nullptr) return;
    const size_t mask = chain_slots_.size() - 1;
    size_t i = spread(slot.hash ^ of_pointer(slot.map)) & mask;
    while (chain_slots_[i].map != nullptr) i = (i + 1) & mask;
    chain_slots_[i] = slot;
  };
  if (must_grow(chain_slots_, num_chains_)) grow(chain_slots_, place);
  // Keeps an offset, since words_ may move as it grows: with 10 words stored, a chain of 3 gets
  // words_at 10 and fills 10 to 12. It is read before the words are appended.
  ChainSlot slot{chain.hash, &map, &value, static_cast<uint32_t>(words_.size()),
                 static_cast<uint32_t>(chain.words.size())};
  words_.insert(words_.end(), chain.words.begin(), chain.words.end());
  place(slot);
  ++num_chains_;
}

ProcOperStatsValue* StatsIndex::find(const ProcOperStats& map, uint32_t call) const {
  if (operation_slots_.empty()) return nullptr;
  const size_t mask = operation_slots_.size() - 1;
  for (size_t i = spread(of_pointer(&map) ^ call) & mask;; i = (i + 1) & mask) {
    const OperationSlot& slot = operation_slots_[i];
    if (slot.map == nullptr) return nullptr;
    if (slot.map == &map && slot.call == call) return slot.value;
  }
}

void StatsIndex::insert(const ProcOperStats& map, uint32_t call, ProcOperStatsValue& value) {
  const auto place = [&](const OperationSlot& slot) {
    if (slot.map == nullptr) return;
    const size_t mask = operation_slots_.size() - 1;
    size_t i = spread(of_pointer(slot.map) ^ slot.call) & mask;
    while (operation_slots_[i].map != nullptr) i = (i + 1) & mask;
    operation_slots_[i] = slot;
  };
  // Growing comes first, so that place is sure to meet an empty slot.
  if (must_grow(operation_slots_, num_operations_)) grow(operation_slots_, place);
  place(OperationSlot{&map, call, &value});
  ++num_operations_;
}

void StatsIndex::clear() {
  // The tables go with their memory: a run-wide index of a million chains holds a hundred MB,
  // and its owner lives on while the records are written.
  chain_slots_ = std::vector<ChainSlot>();
  // The counts restart with their tables, since must_grow sizes the tables by them.
  num_chains_ = 0;
  words_ = std::vector<uint32_t>();
  operation_slots_ = std::vector<OperationSlot>();
  num_operations_ = 0;
}

}  // namespace vandrel
