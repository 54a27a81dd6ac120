/*
 * Keeps spans as records in arena blocks and chains them into traces by trace id. A record is
 * first written into an arena and later linked, alone or as a ready chain, to its trace; linking
 * also notes the last trace that needs each block. The hand-over uses those notes to give blocks
 * back while later traces are still being built. Resource, scope and key texts are interned under
 * mutexes, whereas the linking code takes no lock.
 */
#include "raw/otlp_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "utils/fatal.h"

namespace vandrel::otlp {
namespace {

// Arena blocks: large enough that their count stays small, small enough that the unused
// end of the last one does not matter and that they are given back soon in a hand-over.
constexpr size_t kBlockSize = size_t{1} << 20;
// A record's block: its arena in the top bits, the block's number in the arena below.
constexpr int kArenaShift = 28;
// With 28 bits for the block, block 5 of arena 2 is kept as 2 << 28 | 5. That leaves 4 bits for
// the arena, hence at most 16 of them.
constexpr uint32_t kBlockMask = (uint32_t{1} << kArenaShift) - 1;
static_assert(SpanStore::kArenas <= size_t{1} << (32 - kArenaShift));
// Keys beyond this many distinct ones are written out in each span (a hostile input must not
// grow the table without end).
constexpr size_t kMaxKeys = size_t{1} << 16;

// Sizes are rounded so that the next record in the block starts aligned too. The mask works
// because an alignment is a power of two: with 8, a size of 13 becomes 16.
constexpr size_t round_up(size_t n) {
  return (n + alignof(SpanRecord) - 1) & ~(alignof(SpanRecord) - 1);
}

}  // namespace

SpanStore::SpanStore() {
  start_tables();
}

void SpanStore::start_tables() {
  // The lengths are given explicitly because a view made from the literal alone would end at the
  // first zero byte and be empty.
  resource(std::string_view("\0", 1));  // no attributes
  scope(std::string_view("\0\0", 2));   // no name, no version
}

uint32_t SpanStore::Table::intern(std::string_view encoded, std::string_view* stored,
                                  std::mutex& mutex) {
  const std::lock_guard<std::mutex> lock(mutex);
  auto it = index.find(encoded);
  if (it == index.end()) {
    // The new id is the count before the push, so ids run 0, 1, 2 and index `by_id`. That table
    // points at the key inside the index entry, so entries must stay where they are.
    it = index.emplace(std::string(encoded), static_cast<uint32_t>(by_id.size())).first;
    by_id.push_back(&it->first);
  }
  if (stored != nullptr) *stored = it->first;
  return it->second;
}

// Looks the key up by linear probing in a table whose slots hold the key's number plus 1, with 0
// for a free slot. The result has the same form, and 0 tells the caller that the key is not in the
// table and has to be written out.
uint64_t SpanStore::key_ref(std::string_view key, std::string_view* stored) {
  const std::lock_guard<std::mutex> lock(tables_mutex_);
  if (stored != nullptr) *stored = {};
  const size_t hash = std::hash<std::string_view>()(key);
  size_t mask = key_slots_.size() - 1;
  if (!key_slots_.empty()) {
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint32_t ref = key_slots_[i];
      if (ref == 0) break;
      if (key_hashes_[ref - 1] == hash && keys_[ref - 1] == key) {
        if (stored != nullptr) *stored = keys_[ref - 1];
        return ref;
      }
    }
  }
  // Checked after the lookup, so keys already known are still found when the table is full.
  if (keys_.size() >= kMaxKeys) return 0;
  keys_.emplace_back(key);
  key_hashes_.push_back(hash);
  if (stored != nullptr) *stored = keys_.back();
  // At most half the slots are taken, so every probe reaches a free one. The 33rd key makes 66 >
  // 64 and the table grows to 128; sizes stay powers of two, as the mask requires. The new key is
  // already in `keys_`, so the loop places it as well.
  if (2 * keys_.size() > key_slots_.size()) {
    // Twice the room, every key placed again.
    key_slots_.assign(std::max<size_t>(64, 2 * key_slots_.size()), 0);
    mask = key_slots_.size() - 1;
    for (uint32_t ref = 1; ref <= keys_.size(); ++ref) {
      size_t i = key_hashes_[ref - 1] & mask;
      while (key_slots_[i] != 0) i = (i + 1) & mask;
      key_slots_[i] = ref;
    }
    return keys_.size();
  }
  size_t i = hash & mask;
  while (key_slots_[i] != 0) i = (i + 1) & mask;
  key_slots_[i] = static_cast<uint32_t>(keys_.size());
  return keys_.size();
}

char* RecordArena::allocate(size_t size, uint32_t& block) {
  // What is left of the current block is given up when the record does not fit. A record larger
  // than kBlockSize gets a block of its own size.
  if (size > free_size_) {
    if (blocks_.size() > kBlockMask) fatal("More than 256 TiB of OTLP spans");
    blocks_.emplace_back(std::max(size, kBlockSize));
    free_ = blocks_.back().data();
    free_size_ = blocks_.back().size();
  }
  block = static_cast<uint32_t>(blocks_.size() - 1);
  char* p = free_;
  free_ += size;
  free_size_ -= size;
  return p;
}

void RecordArena::release(size_t block) {
  // `free_` points into the newest block, so with that one gone the next record must open a new
  // block.
  if (block + 1 == blocks_.size()) free_size_ = 0;
  blocks_[block].release();
}

SpanRecord* SpanStore::write_span(size_t arena, std::initializer_list<std::string_view> body) {
  size_t body_size = 0;
  for (const std::string_view piece : body) body_size += piece.size();
  if (body_size > UINT32_MAX) fatal("An OTLP span of more than 4 GiB");
  uint32_t block = 0;
  // Header and body share one allocation, so the body is found directly behind its record.
  char* memory = arenas_[arena].allocate(round_up(sizeof(SpanRecord) + body_size), block);
  auto* record = new (memory) SpanRecord{};
  record->body_size = static_cast<uint32_t>(body_size);
  record->block = static_cast<uint32_t>(arena) << kArenaShift | block;
  char* p = memory + sizeof(SpanRecord);
  for (const std::string_view piece : body) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!piece.empty()) std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  }
  return record;
}

// `source_file` counts only when the id is new, so a trace keeps the file of its first linked
// span. A given `hash` must equal TextSet::hash of the id, or the same trace could be entered
// twice.
size_t SpanStore::trace_index(std::string_view trace_id, const size_t* hash, uint64_t source_file) {
  // (Spans of one trace mostly come together.)
  if (last_trace_ != SIZE_MAX && traces_[last_trace_].id == trace_id) return last_trace_;
  bool added = false;
  const size_t index =
      trace_ids_.number(trace_id, hash != nullptr ? *hash : TextSet::hash(trace_id), added);
  if (added) traces_.push_back(StoredTrace{trace_ids_[index], source_file, nullptr, nullptr, 0});
  last_trace_ = index;
  return index;
}

// Both records must lie in the same arena, `first` in no later block than `last`. A chain from
// block 3 to block 5 linked to trace 7 raises the entries of 3, 4 and 5 to at least 7.
void SpanStore::note_blocks(const SpanRecord& first, const SpanRecord& last, size_t index) {
  std::vector<uint32_t>& last_trace = block_last_trace_[first.block >> kArenaShift];
  const size_t to = last.block & kBlockMask;
  if (last_trace.size() <= to) last_trace.resize(to + 1, 0);
  for (size_t b = first.block & kBlockMask; b <= to; ++b) {
    last_trace[b] = std::max(last_trace[b], static_cast<uint32_t>(index));
  }
}

void SpanStore::release_before(size_t trace) {
  // The order is worked out once, at the first call, so linking must be finished by then. Blocks
  // are sorted by the last trace needing them, and `released_` remembers how far earlier calls
  // got: release_before(3) frees those whose last trace is 0, 1 or 2.
  if (release_order_.empty()) {
    for (size_t a = 0; a < kArenas; ++a) {
      for (size_t b = 0; b < arenas_[a].num_blocks(); ++b) {
        // (A block no trace has a record in, if any, goes first.)
        const uint32_t last = b < block_last_trace_[a].size() ? block_last_trace_[a][b] : 0;
        release_order_.emplace_back(last, static_cast<uint32_t>(a << kArenaShift | b));
      }
    }
    std::sort(release_order_.begin(), release_order_.end());
  }
  for (; released_ < release_order_.size() && release_order_[released_].first < trace;
       ++released_) {
    const uint32_t block = release_order_[released_].second;
    arenas_[block >> kArenaShift].release(block & kBlockMask);
  }
}

// Joins a chain in constant time, whatever its length; its records must already be linked from
// `first` to `last`, and `count` must match them.
void SpanStore::append(size_t index, SpanRecord* first, SpanRecord* last, size_t count) {
  note_blocks(*first, *last, index);
  StoredTrace& trace = traces_[index];
  if (trace.last == nullptr) {
    trace.first = first;
  } else {
    trace.last->next = first;
  }
  trace.last = last;
  trace.num_spans += count;
  num_spans_ += count;
}

void SpanStore::link_span(std::string_view trace_id, SpanRecord* record, uint64_t source_file) {
  append(trace_index(trace_id, nullptr, source_file), record, record, 1);
}

void SpanStore::link_spans(std::string_view trace_id, size_t hash, SpanRecord* first,
                           SpanRecord* last, size_t count, uint64_t source_file) {
  append(trace_index(trace_id, &hash, source_file), first, last, count);
}

void SpanStore::clear() {
  for (RecordArena& arena : arenas_) arena = RecordArena();
  for (std::vector<uint32_t>& last_trace : block_last_trace_) last_trace = {};
  release_order_ = {};
  released_ = 0;
  keys_ = {};
  key_hashes_ = {};
  key_slots_ = {};
  resources_ = Table();
  scopes_ = Table();
  trace_ids_ = TextSet();
  traces_ = {};
  // Otherwise the shortcut in trace_index() would look into the emptied `traces_`.
  last_trace_ = SIZE_MAX;
  num_spans_ = 0;
  start_tables();
}

}  // namespace vandrel::otlp
