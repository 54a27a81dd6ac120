// The strict reader of Jaeger trace documents: fills the records of jaeger.h with every check
// of the document rules, hands each item of the document's `data` over as soon as it is read,
// and describes the first fault, ending with "at line L column C". A reader keeps its buffers
// and caches from one document to the next and touches nothing outside itself but the text,
// the handler and the error it is given, so each thread that reads has a reader of its own.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "raw/document_reading.h"
#include "raw/jaeger.h"
#include "raw/process_value_cache.h"
#include "raw/scratch_list.h"
#include "raw/structural_index.h"

namespace vandrel {

struct JsonFailure;

class JaegerDocumentReader {
 public:
  // Documents larger than about this are indexed a window at a time, so that the index of a
  // large file (some four bytes for every five of the text) is never held whole.
  static constexpr size_t kIndexWindowBytes = size_t{16} << 20;

  explicit JaegerDocumentReader(size_t index_window_bytes = kIndexWindowBytes)
      : index_window_bytes_(index_window_bytes) {}

  // Reads the document `text`, which is followed in memory by at least kJsonPadding readable
  // bytes (padded_buffer.h): each item of its `data` goes to `on_item` as soon as it is read,
  // its other fields to `document`. Returns false with `error` set at the first fault, and
  // `document` empty.
  bool read(std::string_view text, const JaegerItemHandler& on_item, JaegerTrace& document,
            JsonReadError& error);

 private:
  class Walk;

  // Reads the document over its index; false with `failure` set at the first fault.
  bool read_indexed(Walk& walk, JaegerTrace& document, JsonFailure& failure);
  // The first fault of a text that the first stage refused as a whole.
  JsonFailure first_fault_of_refused(std::string_view text);

  // simdjson's first stage with its index: from the first document to the end of the reader,
  // grown to the largest document read.
  StructuralIndexer indexer_;
  size_t index_window_bytes_;
  // Scratch records of lists being read (scratch_list.h): kept from one list to the next;
  // dropped after a failed reading, which may leave a half-read list in them.
  std::tuple<ScratchList<JaegerSpan>, ScratchList<JaegerReference>, ScratchList<JaegerTag>,
             ScratchList<JaegerLog>, ScratchList<JaegerError>>
      lists_;
  // The item being read: filled again for each item of every document, so that its lists and
  // texts keep their memory; the handler may take it apart. (A failed reading may leave it
  // half-read: every field of the next item is read again or cleared.)
  JaegerItem item_;
  // Process values read so far, shared with the items that hold them: the reader's lifetime,
  // bounded by its own cap.
  ProcessValueCache process_values_;
  // The repaired copy of a text that the first stage refused (json_repair.h): kept for the
  // next such text.
  std::string repaired_;
};

}  // namespace vandrel
