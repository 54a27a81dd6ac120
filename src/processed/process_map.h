// The process map of one trace: process key -> Process (service name and the host and SDK
// facts kept from the process tags), and the cache of the processes built so far in a run.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "raw/jaeger.h"
#include "utils/lenient.h"
#include "utils/report.h"

namespace vandrel {

struct Process {
  std::string name;
  std::string server_name;
  std::string ip;
  std::string jaeger_version;
  std::string telemetry_sdk_language;
  std::string telemetry_sdk_name;
  std::string telemetry_sdk_version;
};

// The processes of a run, each built once and kept where it is: spans point at them. The traces
// of a run share the store (a trace holds it, not each of its spans), so that a span is
// made, copied and dropped without touching a reference count shared between threads. The
// thread that builds traces adds to it while others only read processes already in it.
class ProcessStore {
 public:
  // The stored process equal to `process`, stored now when there is none.
  const Process* intern(Process process);

 private:
  struct ProcessHash {
    size_t operator()(const Process* p) const;
  };
  struct SameProcess {
    bool operator()(const Process* a, const Process* b) const;
  };
  std::vector<std::unique_ptr<const Process>> processes_;
  std::unordered_set<const Process*, ProcessHash, SameProcess> index_;
};

// The processes of one trace by their keys (spans share the entries: a span's `process` is
// the map's entry). A trace lists few processes, so they are kept in key order in one array,
// which a builder fills again for each trace without allocating.
class ProcessMap {
 public:
  using Entry = std::pair<std::string, const Process*>;

  // The process of `key`, or nullptr when the map has none.
  const Process* find(std::string_view key) const;
  // The process of `key`; std::out_of_range when the map has none.
  const Process* at(std::string_view key) const;
  size_t count(std::string_view key) const { return find(key) != nullptr ? 1 : 0; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  bool operator==(const ProcessMap&) const = default;

  // Sets the process of `key` (replacing an earlier one).
  void set(std::string_view key, const Process* process);
  // Empties the map, keeping its memory for the next trace.
  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;  // in key order, keys unique
};

// Builds process maps, remembering the processes built so far: traces of a run list the same
// few processes again and again. A value read before (the reader shares equal process texts)
// is not built again, and equal processes share one Process, so the spans of all traces hold
// a handful of them instead of one per trace.
class ProcessCache {
 public:
  // `leniency` (nullptr: none) lets processes with members other than serviceName and tags,
  // tag values that are not texts and malformed tag elements through; each use is counted
  // for every trace that lists the process.
  explicit ProcessCache(Leniency* leniency = nullptr)
      : leniency_(leniency), store_(std::make_shared<ProcessStore>()) {}

  // Where the processes of the maps are kept: a trace holds it while its spans point there.
  std::shared_ptr<const ProcessStore> store() const { return store_; }

  // The map of an item's `processes`; fatal errors on malformed entries, Issues line
  // "Ignored Unknown key ..." to `sink` for every unknown tag of every listed process.
  ProcessMap build_process_map(const JaegerProcesses& processes, ReportSink& sink);
  // The same, into `map` (emptied first).
  void build_process_map(const JaegerProcesses& processes, ReportSink& sink, ProcessMap& map);

 private:
  // Unknown process tags, reported for every trace that lists the process.
  using IgnoredTags = std::vector<std::pair<std::string, std::string>>;
  // The lenient readings that building one process used.
  struct LenientUses {
    size_t extra_members = 0;
    size_t tags_not_text = 0;
    size_t malformed_tags = 0;
  };
  struct Built {
    std::shared_ptr<const JsonValue> value;  // keeps the key's address taken
    const Process* process;
    IgnoredTags ignored;
    // The report lines of the ignored tags, as made last, for the process key `lines_key`:
    // the traces of a run list a process under the same key again and again.
    std::string lines_key;
    std::vector<std::string> lines;
    LenientUses lenient;
  };
  Built& built_process(const std::shared_ptr<const JsonValue>& value,
                       const std::string& process_key);
  Built build_process(const std::shared_ptr<const JsonValue>& value,
                      const std::string& process_key);

  Leniency* leniency_;
  std::unordered_map<const JsonValue*, Built> built_;
  std::shared_ptr<ProcessStore> store_;
};

}  // namespace vandrel
