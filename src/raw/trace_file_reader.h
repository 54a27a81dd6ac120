// Reading one trace file: the byte-order-mark sniff, decoding from UTF-8 / UTF-16LE /
// UTF-16BE with replacement of malformed input, and the document's reading, each item handed
// over as it is read. A reader keeps its buffers from one file to the next and touches nothing
// outside itself but the file, the sink and the handler it is given, so each thread that
// reads has a reader of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "raw/document_reading.h"
#include "raw/jaeger_document_reader.h"
#include "raw/padded_buffer.h"
#include "raw/text_decode.h"
#include "utils/report.h"

namespace vandrel {

class TraceFileReader {
 public:
  // Reads one file, handing each item of its document to `on_item`; notices and report lines
  // go to `sink`. Returns false with `error` set to the description of the I/O or JSON error;
  // never ends the run itself.
  bool read(const std::string& path, const JaegerItemHandler& on_item, ReportSink& sink,
            std::string& error);

 private:
  // The steps of one file, in order. Each takes what the one before left in the buffers.

  // A file whose mark names its encoding: read whole into `file_bytes_`, then decoded.
  bool read_with_encoding(const std::string& path, TextEncoding encoding,
                          const JaegerItemHandler& on_item, ReportSink& sink, std::string& error);
  // A file without a mark: read whole into `file_bytes_`, whose bytes are read as a document
  // as they are.
  bool read_without_mark(const std::string& path, const JaegerItemHandler& on_item,
                         ReportSink& sink, std::string& error);
  // The content of the file at `path` in `encoding`, its mark (if any) still in front, followed
  // by kJsonPadding readable bytes: decoded into `decoded_text_` (or kept in place when it is
  // valid UTF-8), then read as a document.
  bool read_decoded(const std::string& path, TextEncoding encoding, std::string_view content,
                    const JaegerItemHandler& on_item, ReportSink& sink, std::string& error);
  // The text of a file, followed by kJsonPadding readable bytes, goes to the reader of its
  // document format here.
  bool read_document(std::string_view text, const JaegerItemHandler& on_item, std::string& error);

  // The bytes of the file being read: refilled for each file, grown to the largest file.
  PaddedBuffer file_bytes_;
  // The text decoded from a file in UTF-16 or with malformed UTF-8: refilled likewise.
  PaddedBuffer decoded_text_;
  JaegerDocumentReader jaeger_;
};

}  // namespace vandrel
