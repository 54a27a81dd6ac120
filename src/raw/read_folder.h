// Reading the input: one trace file or every trace file of a folder (".json", ".jsonl",
// ".ndjson", each also with ".gz" or ".zst"), in the order of the folder listing; each file is
// decompressed, decoded and parsed, and every item of a Jaeger document is handed over as soon
// as it is read. The traces of OTLP files are handed over after the last file, in the order of
// their first span.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "raw/jaeger.h"
#include "raw/trace_file_reader.h"
#include "utils/fatal.h"
#include "utils/progress.h"
#include "utils/report.h"

namespace vandrel {

// Takes one item of a document and the number of the file it was read from (0 for the first
// file read, counting up); it may take the item apart. A fatal error it raises waits until
// the whole document is read: a fault of the document, even one found later in the file, is
// reported first.
using ItemHandler = std::function<void(JaegerItem& item, uint64_t source_file_id)>;

struct ReadSummary {
  size_t num_traces = 0;  // Jaeger items and OTLP traces handed over
  int32_t num_files = 0;
  std::filesystem::path folder;  // the input folder, or the folder of the input file
};

// The fatal error of a file whose document cannot be read or parsed. It wins over a fatal
// error that an item handler raised for the same file.
class DocumentFault : public FatalError {
 public:
  using FatalError::FatalError;
};

// The fatal error of a file whose reading ran out of memory: on the thread that reads it, or
// on one that loads it or reads its lines for that thread (TraceFileReader::read passes
// their errors on).
DocumentFault out_of_memory_reading(const std::string& path);

// What the reading tells besides the items, on the thread that reads.
struct ReadEvents {
  // With an enabled progress (a terminal's), the files to read are counted and measured
  // first, and each file read is added to it.
  ReadProgress* progress = nullptr;
  // After the last item of each file whose document was read whole (file numbers as for the
  // items).
  std::function<void(uint64_t source_file_id)> file_read;
  // Once the input is listed, before the first file is read: the trace files to read, in
  // their order (a file's number is its place), so that others can read them meanwhile.
  std::function<void(const std::vector<std::filesystem::path>& files)> files_listed;
  // Asked before each file is read: the number of items of a file that was read elsewhere
  // (its items and lines handed over there), or nothing when the reader reads it here. A
  // fatal error it throws is the file's.
  std::function<std::optional<size_t>(uint64_t source_file_id)> read_elsewhere;
  // Asked, before a file is read here, of the trace file after it: whether the reader reads
  // that file too, so that it may be loaded meanwhile (true when not given). A file told so
  // is read here (read_elsewhere returns nothing for it).
  std::function<bool(uint64_t source_file_id)> next_read_here;
  // When given, hands the OTLP traces over after the last file, from several threads
  // (TraceFileReader::hand_over_otlp_traces); the item handler takes none of them then.
  TraceFileReader::SharedHandOver hand_over_otlp;
};

// Whether a file name is one of a trace file, as a folder's files are chosen: it ends with one
// of the names above (case-sensitive).
bool has_trace_file_suffix(std::string_view name);

// Reads the input with `reader`; progress lines and report lines go to `sink`. Fatal errors
// for an input that is neither, an unreadable folder, and a file that cannot be read,
// decompressed or parsed (DocumentFault). The traces of OTLP files are handed over after the
// last file is read, after its `file_read`.
ReadSummary read_file_or_folder(const std::string& input, TraceFileReader& reader,
                                const ItemHandler& on_item, ReportSink& sink,
                                const ReadEvents& events = {});

}  // namespace vandrel
