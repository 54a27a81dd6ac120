// Building the process map of one trace from the item's `processes` entries.
#include "processed/process_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "utils/fatal.h"

namespace vandrel {
namespace {

// The Process field a process tag fills, or nullptr for a tag the program does not keep.
std::string* field_for_tag(Process& process, std::string_view key) {
  // The result points into `process`, so the caller writes the field through it, and a tag listed
  // twice keeps its last value. The service name is not among these keys: build_process() takes it
  // from a member of its own.
  if (key == "ip") return &process.ip;
  if (key == "hostname") return &process.server_name;
  if (key == "jaeger.version") return &process.jaeger_version;
  if (key == "telemetry.sdk.language") return &process.telemetry_sdk_language;
  if (key == "telemetry.sdk.name") return &process.telemetry_sdk_name;
  if (key == "telemetry.sdk.version") return &process.telemetry_sdk_version;
  return nullptr;
}

using IgnoredTags = std::vector<std::pair<std::string, std::string>>;

// Leniently, a tag element that is no object, has no text key or has no value is passed over
// (true), and counted.
bool pass_over_malformed_tag(const JsonValue& tag, size_t& malformed) {
  // Only the presence of a value is asked for, not its type: read_process_tags() turns a value
  // that is no text into one.
  const JsonValue* key = tag.find("key");
  if (key != nullptr && key->is_string() && tag.find("value") != nullptr) return false;
  ++malformed;
  return true;
}

// Sorts the tags of one process into the fields of `process` and, for keys without a field, into
// `ignored` in the order listed. The two counters are only added to, and only when `lenient`.
void read_process_tags(const JsonValue& tags, const std::string& process_key, Process& process,
                       IgnoredTags& ignored, bool lenient, size_t& tags_not_text,
                       size_t& malformed) {
  // Fatal in lenient reading too: leniency covers the elements of the array, not a `tags` member
  // that is something else.
  if (!tags.is_array()) {
    fatal(fmt::format("Expected tags-array, but found '{}' for process '{}'.",
                      to_compact_json(tags), process_key));
  }
  for (const JsonValue& tag : tags.as_array()) {
    if (lenient && pass_over_malformed_tag(tag, malformed)) continue;
    const JsonValue* key = tag.find("key");
    if (key == nullptr) {
      fatal(fmt::format(
          "Expected tags of process '{}' to be objects with a string key and a string value",
          process_key));
    }
    if (!key->is_string()) fatal("key is not a string");
    const JsonValue* value = tag.find("value");
    // Declared outside the branch because `text` below may refer to it. Leniently, a number 8080
    // becomes the text "8080" and is then treated like any other value.
    std::string compact;
    if (lenient && value != nullptr && !value->is_string()) {
      ++tags_not_text;
      compact = to_compact_json(*value);
    } else if (value == nullptr || !value->is_string()) {
      fatal(fmt::format(
          "Expected tags of process '{}' to be objects with a string key and a string value",
          process_key));
    }
    const std::string& text = value->is_string() ? value->as_string() : compact;
    if (std::string* field = field_for_tag(process, key->as_string())) {
      *field = text;
    } else {
      ignored.emplace_back(key->as_string(), text);
    }
  }
}

// Issues line for every ignored tag of a process, listed under `process_key`; `lines` and
// `lines_key` keep the lines made last.
void report_ignored(const IgnoredTags& ignored, const std::string& process_key,
                    std::string& lines_key, std::vector<std::string>& lines, ReportSink& sink) {
  if (ignored.empty()) return;
  // The lines name the process key, so they are made again when the same process value turns up
  // under another key. Otherwise the earlier lines serve again, which is right because `ignored`
  // does not change once the process is built.
  if (lines.empty() || lines_key != process_key) {
    lines.clear();
    for (const auto& [key, value] : ignored) {
      lines.push_back(
          fmt::format("Ignored Unknown key {}='{}' for process {}", key, value, process_key));
    }
    lines_key = process_key;
  }
  for (const std::string& line : lines) sink.report(ReportSection::Issues, line);
}

// Equal processes must give equal hashes, so this may use only fields that same_process()
// compares. The factor 31 makes the order count: the same two texts in swapped fields usually hash
// differently. Overflow just wraps, as size_t is unsigned.
size_t process_hash(const Process& p) {
  size_t h = 0;
  for (const std::string* field :
       {&p.name, &p.server_name, &p.ip, &p.jaeger_version, &p.telemetry_sdk_language,
        &p.telemetry_sdk_name, &p.telemetry_sdk_version}) {
    h = h * 31 + std::hash<std::string>()(*field);
  }
  return h;
}

// Decides which processes share one stored object. A field added to Process must be compared here
// too, or processes that differ only in it would be merged into the first one stored.
bool same_process(const Process& a, const Process& b) {
  return a.name == b.name && a.server_name == b.server_name && a.ip == b.ip &&
         a.jaeger_version == b.jaeger_version &&
         a.telemetry_sdk_language == b.telemetry_sdk_language &&
         a.telemetry_sdk_name == b.telemetry_sdk_name &&
         a.telemetry_sdk_version == b.telemetry_sdk_version;
}

}  // namespace

// The index holds pointers but must find by content, so the hash and the comparison both look
// through them.
size_t ProcessStore::ProcessHash::operator()(const Process* p) const {
  return process_hash(*p);
}

bool ProcessStore::SameProcess::operator()(const Process* a, const Process* b) const {
  return same_process(*a, *b);
}

// The lookup uses the address of the local `process`, but only the address of the heap copy enters
// the index. That copy stays where it is when `processes_` grows, so pointers handed out earlier
// remain valid. The contents are moved only after the lookup has failed.
const Process* ProcessStore::intern(Process process) {
  if (auto it = index_.find(&process); it != index_.end()) return *it;
  const Process* stored =
      processes_.emplace_back(std::make_unique<Process>(std::move(process))).get();
  index_.insert(stored);
  return stored;
}

ProcessCache::Built ProcessCache::build_process(const std::shared_ptr<const JsonValue>& value,
                                                const std::string& process_key) {
  if (!value->is_object()) {
    fatal(fmt::format("Expected process {} to refer to an object. Found {}", process_key,
                      to_compact_json(*value)));
  }
  Built built{value, nullptr, {}, {}, {}, {}};
  const bool is_lenient = lenient(leniency_);
  Process process;
  for (const auto& [member, member_value] : value->as_object()) {
    if (member == "serviceName") {
      if (!member_value.is_string()) fatal("Expected servicename to be a String");
      process.name = member_value.as_string();
    } else if (member == "tags") {
      read_process_tags(member_value, process_key, process, built.ignored, is_lenient,
                        built.lenient.tags_not_text, built.lenient.malformed_tags);
    } else if (is_lenient) {
      built.lenient.extra_members = 1;  // (one process, whatever the number of members)
    } else {
      fatal(fmt::format("Unexpected key for process {}: '{}'", process_key, member));
    }
  }
  // Interned only after all members are read, since the store finds a process by its complete
  // contents. Two different JSON values with the same kept fields get the same pointer here, while
  // each keeps its own ignored tags.
  built.process = store_->intern(std::move(process));
  return built;
}

// Looks up by the address of the JSON value, not its text. An entry holds the value, so the
// address cannot be reused for another one while the entry exists. The key serves only for error
// texts, so an entry fits any key.
ProcessCache::Built& ProcessCache::built_process(const std::shared_ptr<const JsonValue>& value,
                                                 const std::string& process_key) {
  if (auto it = built_.find(value.get()); it != built_.end()) return it->second;
  // Clearing drops the built entries but not the processes, which the store keeps, so maps made
  // earlier stay valid. It comes before the insertion, so the returned reference is good until a
  // later call clears again.
  if (built_.size() >= 4096) built_.clear();  // a run of ever new processes
  return built_.emplace(value.get(), build_process(value, process_key)).first->second;
}

const Process* ProcessMap::find(std::string_view key) const {
  // The binary search needs the entries in key order and gives the first key not below `key`,
  // which may be a different one. With "p1" and "p2" stored, "p15" lands on "p2" and the result is
  // nullptr.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const Entry& e, std::string_view k) { return e.first < k; });
  return it != entries_.end() && it->first == key ? it->second : nullptr;
}

const Process* ProcessMap::at(std::string_view key) const {
  const Process* process = find(key);
  if (process == nullptr) throw std::out_of_range("no process of that key");
  return process;
}

void ProcessMap::set(std::string_view key, const Process* process) {
  // (The reader hands the entries over in key order: they are appended.)
  if (entries_.empty() || entries_.back().first < key) {
    entries_.emplace_back(std::string(key), process);
    return;
  }
  // Reached when `key` is not above the last one: it is then either present, and only its process
  // changes, or goes in before `it`. Setting "p15" between "p1" and "p2" thus keeps the order that
  // find() relies on.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const Entry& e, std::string_view k) { return e.first < k; });
  if (it != entries_.end() && it->first == key) {
    it->second = process;
  } else {
    entries_.emplace(it, std::string(key), process);
  }
}

ProcessMap ProcessCache::build_process_map(const JaegerProcesses& processes, ReportSink& sink) {
  ProcessMap map;
  build_process_map(processes, sink, map);
  return map;
}

// Goes through the listed processes in one pass, taking each from the cache or building it. Issues
// lines and lenient counts are repeated for a cached process as well, so they do not depend on
// which trace listed it first.
void ProcessCache::build_process_map(const JaegerProcesses& processes, ReportSink& sink,
                                     ProcessMap& map) {
  map.clear();
  for (const auto& [process_key, value] : processes) {
    Built& built = built_process(value, process_key);
    report_ignored(built.ignored, process_key, built.lines_key, built.lines, sink);
    if (leniency_ != nullptr) {
      leniency_->count(LenientReading::ProcessExtraMembers, built.lenient.extra_members);
      leniency_->count(LenientReading::ProcessTagNotText, built.lenient.tags_not_text);
      leniency_->count(LenientReading::ProcessTagMalformed, built.lenient.malformed_tags);
    }
    map.set(process_key, built.process);
  }
}

}  // namespace vandrel
