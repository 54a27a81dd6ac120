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

  // Reads one file, number `file_id` of the run (OTLP traces carry the number of the file of
  // their first span). The progress line for the file, "Reading a Jaeger-trace from '{}'" or
  // "Reading OTLP spans from '{}'" (the path as text), goes to `sink` first, then the notices
  // of its reading. Each item of a Jaeger document goes to `on_item`. Returns false with
  // `error` set to the description of the I/O, decompression or JSON error; never ends the
  // run itself.
  bool read(const std::string& path, uint64_t file_id, const JaegerItemHandler& on_item,
            ReportSink& sink, std::string& error);

  // The tags of a span that the readings from now on, and the OTLP traces handed over, keep
  // (all by default).
  void keep_span_tags(const SpanTagKeys& keys) {
    span_tags_ = keys;
    jaeger_.keep_span_tags(keys);
  }

  // The lines of OTLP JSON Lines files are read in groups, taken in turn by this thread and,
  // from now on, `thread` (nullptr: this thread alone).
  void read_otlp_lines_also_on(TaskThread* thread) { otlp_.read_lines_also_on(thread); }

  // After the last file: hands each OTLP trace read over, in the order of its first span,
  // with the number of its file, and reports the repeated spans left out ("Dropped {n}
  // repeated OTLP spans", Issues). Returns the number of traces handed over.
  size_t hand_over_otlp_traces(const OtlpReader::TraceHandler& on_trace, ReportSink& sink);

 private:
  // The steps of one file, in order. Each takes what the one before left in the buffers.
  // Lines for standard output wait in `notices` until the kind of the document is known.

  // The text of the file at `path`, followed by kJsonPadding readable bytes: the bytes of the
  // file, decompressed when they are compressed, then decoded as their mark says.
  bool load(const std::string& path, std::string_view& text, ReportSink& sink,
            std::vector<std::string>& notices, std::string& error);
  // The decompressed content of a compressed file, through the same mark rules.
  bool load_decompressed(const std::string& path, std::string_view& text, ReportSink& sink,
                         std::vector<std::string>& notices, std::string& error);
  // The content of the file at `path` in `encoding`, its mark (if any) still in front, followed
  // by kJsonPadding readable bytes: decoded into `decoded_text_` (or kept in place when it is
  // valid UTF-8).
  std::string_view decode(const std::string& path, TextEncoding encoding, std::string_view content,
                          ReportSink& sink);
  // The text goes to the reader of its kind.
  bool read_text(std::string_view text, const std::string& shown, uint64_t file_id,
                 const JaegerItemHandler& on_item, ReportSink& sink,
                 std::vector<std::string>& notices, std::string& error);
  bool read_otlp(std::string_view text, DocumentKind kind, const std::string& shown,
                 uint64_t file_id, std::string& error);
  // The bytes of the open file `fd`, `size` bytes long by its status: mapped when large,
  // otherwise read into file_bytes_ (as far as the file goes); followed by kJsonPadding
  // readable bytes.
  bool read_plain(int fd, size_t size, std::string_view& bytes, std::string& error);

  // The bytes of the file being read: refilled for each file, grown to the largest file read
  // into it.
  PaddedBuffer file_bytes_;
  // A large plain file being read, mapped into memory; unmapped when its reading ends.
  MappedFile mapped_;
  // The decompressed content of a compressed file: refilled likewise.
  PaddedBuffer inflated_;
  // The text decoded from a file in UTF-16 or with malformed UTF-8: refilled likewise.
  PaddedBuffer decoded_text_;
  uint64_t max_decompressed_bytes_;
  size_t map_from_bytes_;
  Decompressor decompressor_;
  JaegerDocumentReader jaeger_;
  // The OTLP spans read so far: the whole input.
  OtlpReader otlp_;
  SpanTagKeys span_tags_;
};

}  // namespace vandrel
