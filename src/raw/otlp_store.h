// Where OTLP spans wait until the whole input is read: span bodies in the compact form of
// otlp_record.h, in arenas of large blocks, linked per trace in reading order; traces in the
// order of their first span; and tables of the attribute keys, resources and scopes met, each
// kept once. As the traces are handed over, each block goes back to the system once every
// trace with a record in it was built.
//
// Several threads may read into a store at once, each writing records into an arena of its own
// (`write_span`) and sharing the tables, which lock (each reader remembers the numbers it was
// given and asks only for texts it has not met). Which numbers the tables give depends on which
// thread asks first, so nothing may depend on them but equality: a text is numbered once and keeps
// its number. Adding records to their traces (`link_span`, `link_spans`), giving blocks back,
// and everything else, belongs to one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utils/page_block.h"
#include "utils/text_set.h"

namespace vandrel::otlp {

// One stored span: this header, then `body_size` bytes of body.
struct SpanRecord {
  SpanRecord* next = nullptr;  // the trace's next span
  uint32_t resource = 0;
  uint32_t scope = 0;
  uint32_t body_size = 0;
  uint32_t block = 0;  // where it lies: the arena (the top bits) and its block there

  std::string_view body() const { return {reinterpret_cast<const char*>(this + 1), body_size}; }
};

struct StoredTrace {
  std::string_view id;       // as the store keeps it
  uint64_t source_file = 0;  // of the first span
  SpanRecord* first = nullptr;
  SpanRecord* last = nullptr;
  size_t num_spans = 0;
};

// Memory for records: large blocks, given back one by one or together.
class RecordArena {
 public:
  // `size` bytes; `block` receives the number of the block they lie in.
  char* allocate(size_t size, uint32_t& block);
  size_t num_blocks() const { return blocks_.size(); }
  // Gives block `block` back to the system: nothing in it is read or written again.
  void release(size_t block);

 private:
  std::vector<PageBlock> blocks_;
  char* free_ = nullptr;
  size_t free_size_ = 0;
};

class SpanStore {
 public:
  // The arenas records are written into: one per reading thread, at most twelve.
  static constexpr size_t kArenas = 12;

  SpanStore();

  // An attribute key's reference as otlp_record.h writes it: its number plus 1, or 0 when
  // the table is full (the key is then written out). `stored` receives the key as the table
  // keeps it (empty with 0): it stays as it is while the store lives.
  uint64_t key_ref(std::string_view key, std::string_view* stored = nullptr);
  std::string_view key(uint64_t ref) const { return keys_[ref - 1]; }

  // The number of a resource (its encoded attributes) or scope (encoded name and version);
  // number 0 is the empty one. `stored` receives the bytes as the table keeps them.
  uint32_t resource(std::string_view encoded, std::string_view* stored = nullptr) {
    return resources_.intern(encoded, stored, tables_mutex_);
  }
  std::string_view resource_bytes(uint32_t id) const { return *resources_.by_id[id]; }
  size_t num_resources() const { return resources_.by_id.size(); }
  uint32_t scope(std::string_view encoded, std::string_view* stored = nullptr) {
    return scopes_.intern(encoded, stored, tables_mutex_);
  }
  std::string_view scope_bytes(uint32_t id) const { return *scopes_.by_id[id]; }

  // Writes a span's record into arena `arena` (< kArenas), with resource and scope 0 (the
  // caller sets them on the record it gets); the body is the pieces one after the other. The
  // record belongs to no trace until it is linked.
  SpanRecord* write_span(size_t arena, std::initializer_list<std::string_view> body);
  // Adds a written record to the trace `trace_id` (a new trace when not met before), after
  // its spans so far.
  void link_span(std::string_view trace_id, SpanRecord* record, uint64_t source_file);
  // The same for `count` written records already chained from `first` to `last`, with the
  // trace id's TextSet::hash() (worked out by the thread that wrote them).
  void link_spans(std::string_view trace_id, size_t hash, SpanRecord* first, SpanRecord* last,
                  size_t count, uint64_t source_file);

  size_t num_traces() const { return traces_.size(); }
  const StoredTrace& trace(size_t index) const { return traces_[index]; }
  size_t num_spans() const { return num_spans_; }

  // Gives back the blocks that hold records of traces before `trace` only (their records are
  // not read again), once the reading is over; called with a growing `trace` as the traces
  // are handed over, while other threads may read the records of later traces.
  void release_before(size_t trace);

  // Forgets everything and gives the memory back.
  void clear();

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  template <class Key>
  using Map = std::unordered_map<Key, uint32_t, Hash, std::equal_to<>>;

  struct Table {
    Map<std::string> index;
    std::vector<const std::string*> by_id;
    uint32_t intern(std::string_view encoded, std::string_view* stored, std::mutex& mutex);
  };

  void start_tables();
  // Notes that trace `index` has records in the blocks of `first` up to that of `last` (written
  // one after the other into one arena).
  void note_blocks(const SpanRecord& first, const SpanRecord& last, size_t index);
  // Appends the chain from `first` to `last` to trace `index`.
  void append(size_t index, SpanRecord* first, SpanRecord* last, size_t count);
  // The index of trace `trace_id` (with its TextSet::hash() when known, else null), added when
  // new; it becomes the last trace.
  size_t trace_index(std::string_view trace_id, const size_t* hash, uint64_t source_file);

  RecordArena arenas_[kArenas];
  // For each arena's blocks, the last trace with a record in it.
  std::vector<uint32_t> block_last_trace_[kArenas];
  // Every block (arena and block as SpanRecord::block), from the one whose last trace comes
  // first, once the first is released; those before `released_` were.
  std::vector<std::pair<uint32_t, uint32_t>> release_order_;
  size_t released_ = 0;

  std::mutex tables_mutex_;  // for the three tables
  std::deque<std::string> keys_;
  std::vector<size_t> key_hashes_;  // by key number
  // Open addressing: key number plus 1, 0 for a free slot; at most half full.
  std::vector<uint32_t> key_slots_;
  Table resources_;
  Table scopes_;

  TextSet trace_ids_;  // numbered as traces_
  std::vector<StoredTrace> traces_;
  size_t last_trace_ = SIZE_MAX;  // spans of one trace mostly come together
  size_t num_spans_ = 0;
};

}  // namespace vandrel::otlp
