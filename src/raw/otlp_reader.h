// Reading OTLP JSON trace files: tells what kind of document a decoded file is (Jaeger,
// OTLP, JSON Lines of OTLP), reads the spans of OTLP files into a compact store, grouping
// them into traces by trace id over all files, and after the last file hands each trace over
// as the Jaeger records it maps to, in the order of its first span.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "raw/document_kind.h"
#include "raw/jaeger.h"

namespace vandrel {

class TaskThread;
namespace otlp {
class ItemBuilder;
}  // namespace otlp

class OtlpReader {
 public:
  OtlpReader();
  ~OtlpReader();
  OtlpReader(const OtlpReader&) = delete;
  OtlpReader& operator=(const OtlpReader&) = delete;

  // The kind of a file's decoded text, followed in memory by at least kJsonPadding readable
  // bytes (see detect_document_kind; a text that is not JSON Lines is parsed whole). What it
  // parsed on the way is not parsed again by a read of the same text that follows at once.
  DocumentKind detect(std::string_view text);
  // Only whether the text is JSON Lines (OtlpLines), else Jaeger: the first line is parsed at
  // most (see is_json_lines).
  DocumentKind detect_lines(std::string_view text);

  // The lines of JSON Lines are read in groups, taken in turn by the reading thread and, from
  // now on, `threads` (none: the reading thread alone; at most eleven); see JsonSpanReader.
  void read_lines_also_on(std::vector<TaskThread*> threads);

  // Reads the spans of an OTLP document or of JSON Lines of them (`kind` as detected, not
  // Jaeger); `file` is the file's path as shown in messages, `source_file` the number its
  // traces carry when the trace starts in it. Returns false with `error` set, for instance
  // "Failed to read OTLP spans from 'a.json': member "spans" is an object, expected an
  // array at line 12 column 20". After a failure the reader is not used again.
  bool read(std::string_view text, DocumentKind kind, std::string_view file, uint64_t source_file,
            std::string& error);

  // The spans of the lines read last wait to go to their traces while the next file is read:
  // to be called once the last file was read, before what follows looks at what was read
  // (hand_over() does it itself).
  void finish_reading();

  // Traces and spans read so far (repeated spans included).
  size_t num_traces() const;
  size_t num_spans() const;

  // Hands each trace read over, built into `item` (reused from one trace to the next; the
  // handler may take it apart; its spans with the tags in `span_tags`), with the number of
  // the file of its first span; then forgets everything read.
  using TraceHandler = std::function<void(JaegerItem& item, uint64_t source_file)>;
  void hand_over(const TraceHandler& on_trace, const SpanTagKeys& span_tags = {});

  // Spans that repeated an earlier span of their trace exactly (same resource attributes,
  // same scope, same content) and were left out by the hand-over.
  size_t repeated_spans_dropped() const { return repeated_spans_dropped_; }

  // The hand-over shared by several threads: each builds the items of its share of the traces
  // with an item maker of its own, which only reads what was read; then forget_traces().
  class ItemMaker {
   public:
    ItemMaker(const OtlpReader& reader, const SpanTagKeys& span_tags);
    ~ItemMaker();
    ItemMaker(const ItemMaker&) = delete;
    ItemMaker& operator=(const ItemMaker&) = delete;
    // Fills `item` (reused as by hand_over) with trace `index` (< num_traces()); returns the
    // number of the file of its first span.
    uint64_t build(size_t index, JaegerItem& item);
    // The repeated spans it left out so far.
    size_t repeated_spans_dropped() const { return repeated_; }

   private:
    const OtlpReader& reader_;
    std::unique_ptr<otlp::ItemBuilder> builder_;
    size_t repeated_ = 0;
  };
  // As the traces are handed over: those before `trace` were built and are not built again,
  // so the memory that holds only their spans goes back (while item makers build later ones).
  void release_built_before(size_t trace);
  // After a shared hand-over, with the repeated spans its item makers left out: forgets
  // everything read.
  void forget_traces(size_t repeated_spans_dropped);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  size_t repeated_spans_dropped_ = 0;
};

}  // namespace vandrel
