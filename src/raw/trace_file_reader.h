// Reading one trace file: decompression (gzip, zstd: told by the first bytes), the
// byte-order-mark sniff, decoding from UTF-8 / UTF-16LE / UTF-16BE with replacement of
// malformed input, the kind of the document (Jaeger, OTLP, JSON Lines of OTLP) and its
// reading. Jaeger items are handed over as they are read; OTLP spans are held by the reader,
// grouped into traces over all files, until the input is read and they are handed over. A
// reader keeps its buffers from one file to the next and touches nothing outside itself but the
// file, the sink, the handler and the leniency it is given, so each thread that reads has a
// reader of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "raw/decompress.h"
#include "raw/document_reading.h"
#include "raw/jaeger_document_reader.h"
#include "raw/mapped_file.h"
#include "raw/otlp_reader.h"
#include "raw/padded_buffer.h"
#include "raw/text_decode.h"
#include "utils/lenient.h"
#include "utils/report.h"
#include "utils/shared_task.h"

namespace vandrel {

class TraceFileReader {
 public:
  // Plain files from this size on are mapped into memory rather than read into a buffer, and
  // the pages the Jaeger reading has passed are given back (mapped_file.h).
  static constexpr size_t kMapFromBytes = size_t{32} << 20;

  // `leniency` (nullptr: strict) is the run's: the lenient readings of Jaeger records. A
  // compressed file that decompresses to more than `max_decompressed_bytes` is refused.
  explicit TraceFileReader(Leniency* leniency = nullptr,
                           uint64_t max_decompressed_bytes = kMaxDecompressedBytes,
                           size_t map_from_bytes = kMapFromBytes)
      : max_decompressed_bytes_(max_decompressed_bytes),
        map_from_bytes_(map_from_bytes),
        jaeger_(leniency) {}

  // Waits for a file still being loaded ahead.
  ~TraceFileReader();
  TraceFileReader(const TraceFileReader&) = delete;
  TraceFileReader& operator=(const TraceFileReader&) = delete;

  // Reads one file, number `file_id` of the run (OTLP traces carry the number of the file of
  // their first span). The progress line for the file, "Reading a Jaeger-trace from '{}'" or
  // "Reading OTLP spans from '{}'" (the path as text), goes to `sink` first, then the notices
  // of its reading. Each item of a Jaeger document goes to `on_item`. Returns false with
  // `error` set to the description of the I/O, decompression or JSON error; never ends the
  // run itself. `next_path`, when given, is the file read next: with a thread to load files
  // on, it is loaded there while this one is read.
  bool read(const std::string& path, uint64_t file_id, const JaegerItemHandler& on_item,
            ReportSink& sink, std::string& error, const std::string* next_path = nullptr);

  // From now on each next file is loaded (read, decompressed, decoded and indexed) as
  // `task` while the file before is read: by another thread that takes the task, or by this
  // one when it needs the file and nobody took it (nullptr: each file in its turn).
  void load_files_ahead_as(SharedTask* task) { ahead_ = task; }

  // The tags of a span that the readings from now on, and the OTLP traces handed over, keep
  // (all by default).
  void keep_span_tags(const SpanTagKeys& keys) {
    span_tags_ = keys;
    jaeger_.keep_span_tags(keys);
  }

  // From now on only Jaeger documents are read: `read` of an OTLP document (or JSON Lines of
  // them) returns false with no error and `passed_over_otlp` true, its lines left unfinished,
  // so that a reader that holds the run's OTLP spans reads the file instead.
  void read_jaeger_only() { jaeger_only_ = true; }
  // Whether the last `read` passed over an OTLP document.
  bool passed_over_otlp() const { return passed_over_otlp_; }

  // The lines of OTLP JSON Lines files are read in groups, taken in turn by this thread and,
  // from now on, `threads` (none: this thread alone; at most eleven).
  void read_otlp_lines_also_on(std::vector<TaskThread*> threads) {
    otlp_.read_lines_also_on(std::move(threads));
  }

  // After the last file: hands each OTLP trace read over, in the order of its first span,
  // with the number of its file, and reports the repeated spans left out ("Dropped {n}
  // repeated OTLP spans", Issues). Returns the number of traces handed over.
  // `shared`, when given and there are traces, hands them over instead: every trace in its
  // order, through item makers (OtlpReader::ItemMaker) of the threads that share the work;
  // it returns the repeated spans they left out, or throws what ends the hand-over.
  using SharedHandOver = std::function<size_t(OtlpReader& reader, const SpanTagKeys& span_tags)>;
  size_t hand_over_otlp_traces(const OtlpReader::TraceHandler& on_trace, ReportSink& sink,
                               const SharedHandOver& shared = {});

 private:
  // One file made ready for its reading: its text, followed by kJsonPadding readable bytes,
  // in the buffers it was loaded into, and a Jaeger text's index. What loading reports waits
  // in `lines`, and lines for standard output in `notices` until the kind of the document is
  // known. A loaded file touches nothing of the reader but its settings and the decompressor,
  // which one load at a time uses, so it can be loaded on another thread.
  struct LoadedFile {
    std::string path;
    bool ready = false;   // loaded (or failed to) and not read yet
    bool loaded = false;  // otherwise `error` says why not
    std::string error;
    std::string_view text;
    bool compressed = false;  // `text` was decompressed
    bool prepared = false;    // indexed as a Jaeger candidate: `prepared` tells its kind
    JaegerDocumentReader::PreparedText jaeger;
    HeldLines lines;
    std::vector<std::string> notices;
    // The bytes of the file: refilled for each file loaded here, grown to the largest.
    PaddedBuffer file_bytes;
    // A large plain file, mapped into memory; unmapped when its reading ends.
    MappedFile mapped;
    // The decompressed content of a compressed file: refilled likewise.
    PaddedBuffer inflated;
    // The text decoded from a file in UTF-16 or with malformed UTF-8: refilled likewise.
    PaddedBuffer decoded_text;
  };

  // Loads the file at `path` into `file` (its lines and state of the file before dropped).
  void load_file(const std::string& path, LoadedFile& file);
  // The steps of loading, in order. Each takes what the one before left in the buffers.

  // The text of the file, followed by kJsonPadding readable bytes: the bytes of the file,
  // decompressed when they are compressed, then decoded as their mark says.
  bool load(LoadedFile& file);
  // The decompressed content of a compressed file, through the same mark rules.
  bool load_decompressed(LoadedFile& file);
  // The content of the file in `encoding`, its mark (if any) still in front, followed by
  // kJsonPadding readable bytes: decoded into `decoded_text` (or kept in place when it is
  // valid UTF-8).
  std::string_view decode(LoadedFile& file, TextEncoding encoding, std::string_view content);
  // The bytes of the open file `fd`, `size` bytes long by its status: mapped when large,
  // otherwise read into `file_bytes` (as far as the file goes); followed by kJsonPadding
  // readable bytes.
  bool read_plain(LoadedFile& file, int fd, size_t size, std::string_view& bytes);
  // The loaded text goes to the reader of its kind, which `kind` tells.
  bool read_text(LoadedFile& file, const std::string& shown, uint64_t file_id,
                 const JaegerItemHandler& on_item, ReportSink& sink, std::string& error,
                 DocumentKind& kind);
  bool read_otlp(std::string_view text, DocumentKind kind, const std::string& shown,
                 uint64_t file_id, std::string& error);
  // The file loaded ahead, once its loading ended; none is then loading.
  void wait_for_ahead();
  // Drops the load ahead when nobody took it, or waits for its end; none is then loading.
  void drop_ahead();

  // Two files' buffers: the file being read and the next one, loading meanwhile.
  LoadedFile files_[2];
  int current_ = 0;  // the index of the file being read
  SharedTask* ahead_ = nullptr;
  bool loading_ahead_ = false;  // files_[1 - current_] is loading as `ahead_`
  uint64_t max_decompressed_bytes_;
  size_t map_from_bytes_;
  Decompressor decompressor_;
  JaegerDocumentReader jaeger_;
  // The OTLP spans read so far: the whole input.
  OtlpReader otlp_;
  SpanTagKeys span_tags_;
  bool jaeger_only_ = false;
  bool passed_over_otlp_ = false;
};

}  // namespace vandrel
