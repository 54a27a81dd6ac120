// The reader of Jaeger trace documents: fills the records of jaeger.h with every check of the
// document rules, hands each item of the document's `data` over as soon as it is read, and
// describes the first fault, ending with "at line L column C". With a Leniency that allows it,
// it reads exports that break some rules (`--lenient`: an envelope without its counts, a bare
// trace object, spans without references) and counts each such reading. It also tells, by the
// members of the top-level object, whether a text is an OTLP document instead. A reader keeps
// its buffers and caches from one document to the next and touches nothing outside itself but
// the text, the handler, the leniency and the error it is given, so each thread that reads has
// a reader of its own.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "raw/document_reading.h"
#include "raw/jaeger.h"
#include "raw/process_value_cache.h"
#include "raw/scratch_list.h"
#include "raw/structural_index.h"
#include "raw/top_level_members.h"
#include "utils/lenient.h"

namespace vandrel {

struct JsonFailure;

class JaegerDocumentReader {
 public:
  // Documents larger than about this are indexed a window at a time, so that the index of a
  // large file (some four bytes for every five of the text) is never held whole.
  static constexpr size_t kIndexWindowBytes = size_t{16} << 20;

  // `leniency` (nullptr: strict) is the run's.
  explicit JaegerDocumentReader(Leniency* leniency = nullptr,
                                size_t index_window_bytes = kIndexWindowBytes)
      : index_window_bytes_(index_window_bytes), leniency_(leniency) {}

  // Reads the document `text`, which is followed in memory by at least kJsonPadding readable
  // bytes (padded_buffer.h), as a Jaeger document whatever its members: each item of its
  // `data` goes to `on_item` as soon as it is read, its other fields to `document`. Returns
  // false with `error` set at the first fault, and `document` empty.
  bool read(std::string_view text, const JaegerItemHandler& on_item, JaegerTrace& document,
            JsonReadError& error);

  // The reading of a run, in two steps. First the text (padded, as above) is indexed and its
  // kind told by the members of its top-level object: Otlp, or Jaeger for anything else. A
  // large text is indexed in windows; `on_next_window` hears where each next one starts
  // (StructuralIndexer::index).
  DocumentKind prepare(std::string_view text, StructuralIndexer::WindowStart on_next_window = {});

  // A text prepared ahead of its reading, with an index of its own: another thread may
  // prepare the next file's text while this reader reads the one before.
  class PreparedText {
   public:
    DocumentKind kind() const { return kind_; }
    // Gives the memory of the index back.
    void release() { indexer_.release(); }

   private:
    friend class JaegerDocumentReader;
    StructuralIndexer indexer_;
    std::string_view text_;
    StructuralIndexer::Index index_;
    TopLevelMembers members_;
    DocumentKind kind_ = DocumentKind::Jaeger;
  };
  // Prepares `text` into `into` as prepare() does, touching nothing of this reader but its
  // settings.
  void prepare_ahead(std::string_view text, PreparedText& into,
                     StructuralIndexer::WindowStart on_next_window = {}) const;
  // Makes the text prepared in `prepared` the one read_prepared reads; `prepared` takes this
  // reader's index buffers over, for a later text.
  void adopt(PreparedText& prepared);

  enum class Outcome {
    Read,
    Failed,  // `error` is set
    Otlp,    // a member that makes an OTLP document was met before any item was handed over
    Mixed,   // such a member was met after items were handed over: `mixed_member()` names it
  };
  // Then the prepared text is read as a Jaeger document (or a bare trace object, leniently),
  // watching for members that make an OTLP document among those the scan did not see.
  Outcome read_prepared(const JaegerItemHandler& on_item, JaegerTrace& document,
                        JsonReadError& error);

  // After read_prepared: the items handed over, and whether the kind of the text was known
  // for certain before reading (it is not when members behind a large "data" were unseen).
  size_t items_handed_over() const { return items_handed_over_; }
  bool kind_certain() const;
  const std::string& mixed_member() const { return mixed_member_; }

  // The tags of a span that the readings from now on keep (all by default).
  void keep_span_tags(SpanTagKeys keys) { span_tags_ = std::move(keys); }

  // Gives back the memory of the index and of the scratch records (grown to the largest
  // document read).
  void release_buffers();

 private:
  class Walk;

  enum class Reading { Strict, Run };
  Outcome read_prepared(const JaegerItemHandler& on_item, JaegerTrace& document,
                        JsonReadError& error, Reading reading);
  // Gives back the scratch and spare records (a failed reading may leave them half-read).
  void drop_scratch_records();
  // Reads the document over its index; false with `failure` set at the first fault.
  bool read_indexed(Walk& walk, JaegerTrace& document, JsonFailure& failure);
  // Indexes `text` with `indexer` and reads its top-level members.
  static DocumentKind index_text(std::string_view text, StructuralIndexer& indexer,
                                 size_t window_bytes, StructuralIndexer::WindowStart on_next_window,
                                 StructuralIndexer::Index& index, TopLevelMembers& members);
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
  // Records of the lists read again (the item's) that were left over when one was shorter
  // than before (scratch_list.h); dropped with the scratch records.
  std::tuple<SpareRecords<JaegerSpan>, SpareRecords<JaegerReference>, SpareRecords<JaegerTag>,
             SpareRecords<JaegerLog>, SpareRecords<JaegerError>>
      spares_;
  // A span's tag being read when only some are kept and its list has no record left to fill.
  JaegerTag span_tag_;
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

  Leniency* leniency_;
  SpanTagKeys span_tags_;
  // The text prepared, its index and what its top-level members say.
  std::string_view text_;
  StructuralIndexer::Index index_;
  TopLevelMembers members_;
  // What the last reading found.
  size_t items_handed_over_ = 0;
  std::string mixed_member_;
};

}  // namespace vandrel
