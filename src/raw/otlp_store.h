// Where OTLP spans wait until the whole input is read: span bodies in the compact form of
// otlp_record.h, in one arena of large blocks, linked per trace in reading order; traces in
// the order of their first span; and tables of the attribute keys, resources and scopes met,
// each kept once.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vandrel::otlp {

// One stored span: this header, then `body_size` bytes of body.
struct SpanRecord {
  SpanRecord* next = nullptr;  // the trace's next span
  uint32_t resource = 0;
  uint32_t scope = 0;
  uint32_t body_size = 0;

  std::string_view body() const { return {reinterpret_cast<const char*>(this + 1), body_size}; }
};

struct StoredTrace {
  const std::string* id = nullptr;
  uint64_t source_file = 0;  // of the first span
  SpanRecord* first = nullptr;
  SpanRecord* last = nullptr;
  size_t num_spans = 0;
};

class SpanStore {
 public:
  SpanStore();

  // An attribute key's reference as otlp_record.h writes it: its number plus 1, or 0 when
  // the table is full (the key is then written out).
  uint64_t key_ref(std::string_view key);
  std::string_view key(uint64_t ref) const { return keys_[ref - 1]; }

  // The number of a resource (its encoded attributes) or scope (encoded name and version);
  // number 0 is the empty one.
  uint32_t resource(std::string_view encoded) { return resources_.intern(encoded); }
  std::string_view resource_bytes(uint32_t id) const { return *resources_.by_id[id]; }
  size_t num_resources() const { return resources_.by_id.size(); }
  uint32_t scope(std::string_view encoded) { return scopes_.intern(encoded); }
  std::string_view scope_bytes(uint32_t id) const { return *scopes_.by_id[id]; }

  // Adds a span to the trace `trace_id` (a new trace when not met before), with resource and
  // scope 0; the caller sets them on the record it gets. The body is the pieces one after the
  // other.
  SpanRecord* add_span(std::string_view trace_id, std::initializer_list<std::string_view> body,
                       uint64_t source_file);

  size_t num_traces() const { return traces_.size(); }
  const StoredTrace& trace(size_t index) const { return traces_[index]; }
  size_t num_spans() const { return num_spans_; }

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
    uint32_t last = 0;  // resources and scopes come again and again, mostly the last one
    uint32_t intern(std::string_view encoded);
  };

  char* allocate(size_t size);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  size_t free_size_ = 0;

  std::deque<std::string> keys_;
  std::vector<size_t> key_hashes_;  // by key number
  // Open addressing: key number plus 1, 0 for a free slot; at most half full.
  std::vector<uint32_t> key_slots_;
  Table resources_;
  Table scopes_;

  Map<std::string> trace_index_;
  std::vector<StoredTrace> traces_;
  size_t last_trace_ = SIZE_MAX;  // spans of one trace mostly come together
  size_t num_spans_ = 0;
};

}  // namespace vandrel::otlp
