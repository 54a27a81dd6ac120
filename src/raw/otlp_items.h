// Building the Jaeger records of one stored OTLP trace when it is handed over: each span with
// its tags (attributes, then span.kind, otel.scope.name / version, otel.status_code /
// description, error, http.status_code from http.response.status_code), its logs (events,
// exceptions as error logs, the error log of an ERROR status), a CHILD_OF reference to its
// parent; one process per distinct resource under p1, p2, ... in order of first use; and
// without the spans that repeat an earlier span of the trace exactly. A span's tags are only
// those the builder is asked to keep.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raw/jaeger.h"
#include "raw/otlp_store.h"
#include "raw/scratch_list.h"

namespace vandrel::otlp {

class ItemBuilder {
 public:
  ItemBuilder(const SpanStore& store, const SpanTagKeys& span_tags);

  // Fills `item` (its texts and lists are reused) with the trace at `index` of the store.
  // Returns the number of repeated spans left out.
  size_t build(size_t index, JaegerItem& item);

 private:
  const std::shared_ptr<const JsonValue>& process(uint32_t resource);
  void fill_span(const SpanRecord& record, const std::string& trace_id, JaegerSpan& span);
  size_t keep_distinct_spans(const StoredTrace& trace);

  const SpanStore& store_;
  const SpanTagKeys& span_tags_;
  // The process value of each resource, built when a trace first uses it.
  std::vector<std::shared_ptr<const JsonValue>> processes_;
  // For each resource, the build that last gave it a process key, and the key's number.
  std::vector<std::pair<size_t, size_t>> resource_keys_;
  size_t builds_ = 0;
  std::vector<const SpanRecord*> kept_;
  std::vector<const SpanRecord*> slots_;
  // Spans, tags and logs that a shorter list left over, for the next longer one: a record
  // filled again keeps the memory of its texts and lists.
  SpareRecords<JaegerSpan> spare_spans_;
  SpareRecords<JaegerTag> spare_tags_;
  SpareRecords<JaegerLog> spare_logs_;
};

}  // namespace vandrel::otlp
